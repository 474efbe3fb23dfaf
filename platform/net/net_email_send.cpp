#include "platform/net/net_email_send.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/data/text.h"
#include "platform/mail/html_embeds.h"
#include "platform/mail/mail_list.h"
#include "platform/net/url_host.h"
#include "platform/runtime/message_box.h"

namespace kvr {

namespace {

// Encodings the component can apply itself; others (7bit, 8bit) are only declared.
bool Encodable(std::string_view encoding) {
  return SameAsciiNoCase(encoding, "quoted-printable") || SameAsciiNoCase(encoding, "base64");
}

// The name this machine greets the server with.
std::string GreetingName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  for (const char* c = name; *c != '\0'; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                    (*c >= '0' && *c <= '9') || *c == '-' || *c == '.';
    if (!ok) return "localhost";
  }
  return name;
}

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  }
  return out;
}

}  // namespace

NetEmailSend::NetEmailSend(Window& window) : window_(window) {
  std::random_device device;
  embed_token_ = std::to_string(device()) + std::to_string(device());
}

NetEmailSend::~NetEmailSend() {
  transfer_.Cancel();
  // The messages' MIME trees belong to the easy handle: they go first.
  DATAQUEUE.clear();
}

void NetEmailSend::Init(long /*mode*/) {
  ERROR = 0;
  ERRORSTRING.clear();
  log_level_ = NetLogSwitches();
}

void NetEmailSend::Kill() {
  transfer_.Cancel();
  DATAQUEUE.clear();
  outcome_pending_ = false;
}

void NetEmailSend::ErrorTrap(std::string_view error_text, std::string_view function_name) {
  if (ERROR == 0) ERROR = -1;
  ERRORSTRING = error_text;
  if (log_level_ != NetLogLevel::None) {
    NetDebugTrace("[NetEmailSend] Error: " + ERRORSTRING + " [" + std::string(function_name) + "]");
  }
  if (SUPPRESSERRORMSG == 0) {
    Message(ERRORSTRING, "Email Error", Icon::Exclamation, Button::Ok, Button::Ok);
  }
}

void NetEmailSend::MessageSent() {
  if (log_level_ == NetLogLevel::Everything) NetDebugTrace("[NetEmailSend] Message sent");
}

void NetEmailSend::Fail(std::string_view error_text, std::string_view function_name) {
  transfer_.Cancel();
  DATAQUEUE.clear();
  if (ERROR == 0) ERROR = -1;
  // Whatever the text holds, the password does not leave the component.
  const SmtpDebugLog scrubber(0, {AUTHPASSWORD});
  ErrorTrap(scrubber.Scrub(Printable(error_text)), function_name);
}

std::string NetEmailSend::EmbedContentId(std::size_t index) const {
  return "embed" + std::to_string(index + 1) + "." + embed_token_ + "@kvrspooler";
}

void NetEmailSend::SetEmbedsFromHtml(std::string_view folder) {
  std::vector<std::string> files = SplitAttachmentList(EMBEDLIST);
  const std::size_t known = files.size();
  HtmlEmbeds found = EmbedHtmlImages(
      MESSAGEHTMLST, folder, [this, known](std::size_t i) { return EmbedContentId(known + i); });
  MESSAGEHTMLST = std::move(found.html);
  for (std::string& file : found.files) files.push_back(std::move(file));
  EMBEDLIST.clear();
  for (const std::string& file : files) {
    if (!EMBEDLIST.empty()) EMBEDLIST += ",";
    EMBEDLIST += file.find(',') != std::string::npos ? "\"" + file + "\"" : file;
  }
}

void NetEmailSend::SendMail(long /*mode*/) {
  ERROR = 0;
  MailContent content;
  content.to = SplitRecipientList(TOLIST);
  content.cc = SplitRecipientList(CCLIST);
  content.bcc = SplitRecipientList(BCCLIST);
  if (content.to.empty() && content.cc.empty() && content.bcc.empty()) {
    Fail("No recipient: the To, CC and BCC lists are all empty", "SendMail");
    return;
  }
  content.from = ParseRecipient(FROM);
  if (content.from.entry.empty()) {
    Fail("No sender: the From address is empty", "SendMail");
    return;
  }
  for (const auto* list : {&content.to, &content.cc, &content.bcc}) {
    for (const MailRecipient& r : *list) {
      if (HasControlCharacter(r.entry) || !IsEnvelopeAddress(r.address)) {
        Fail("Invalid recipient address: " + r.entry, "SendMail");
        return;
      }
    }
  }
  if (HasControlCharacter(content.from.entry) || !IsEnvelopeAddress(content.from.address)) {
    Fail("Invalid sender address: " + content.from.entry, "SendMail");
    return;
  }
  content.reply_to = REPLYTO;
  content.subject = SUBJECT;
  content.x_mailer = XMAILER;
  content.text = {ToCrlf(MESSAGETEXTST), OPTIONSMIMETEXTCHARSET, OPTIONSMIMETEXTTRANSFERENCODING,
                  Encodable(OPTIONSMIMETEXTTRANSFERENCODING)};
  content.has_html = !MESSAGEHTMLST.empty();
  if (content.has_html) {
    // The program's texts are Windows-1252: a part labelled utf-8 must hold UTF-8. ASCII, a
    // body its writer already encoded included, is the same in both.
    std::string html = SameAsciiNoCase(OPTIONSMIMEHTMLCHARSET, "utf-8")
                           ? Win1252ToUtf8(MESSAGEHTMLST)
                           : MESSAGEHTMLST;
    content.html = {ToCrlf(html), OPTIONSMIMEHTMLCHARSET, OPTIONSMIMEHTMLTRANSFERENCODING,
                    OPTIONSMIMEHTMLDONTENCODE == 0 && Encodable(OPTIONSMIMEHTMLTRANSFERENCODING)};
    const std::vector<std::string> embeds = SplitAttachmentList(EMBEDLIST);
    for (std::size_t i = 0; i < embeds.size(); ++i) {
      content.embeds.push_back({embeds[i], EmbedContentId(i)});
    }
  }
  content.attachments = SplitAttachmentList(ATTACHMENTLIST);

  std::string error;
  std::unique_ptr<MailMessage> message = MailMessage::Build(easy_, content, error);
  if (!message) {
    Fail(error, "SendMail");
    return;
  }
  DATAQUEUE.push_back({TOLIST, SUBJECT, std::move(message)});
  if (!transfer_.Running() && !outcome_pending_) StartNext();
}

void NetEmailSend::StartNext() {
  if (DATAQUEUE.empty()) return;
  std::string error;
  if (!SetUpTransfer(error)) {
    Fail(error, "Open");
    return;
  }
  if (!transfer_.Start(easy_, [this](CURLcode result) { Finished(result); })) {
    Fail("The connection could not be started", "Open");
  }
}

bool NetEmailSend::SetUpTransfer(std::string& error) {
  if (easy_ == nullptr) {
    error = "The mail component could not be set up";
    return false;
  }
  const std::string host = HostForUrl(SERVER);
  if (host.empty()) {
    error = "Invalid server name: " + SERVER;
    return false;
  }
  if (PORT < 0 || PORT > 65535) {
    error = "Invalid port: " + std::to_string(PORT);
    return false;
  }
  handle_.Reset();
  error_buffer_[0] = '\0';
  char* greeting = curl_easy_escape(easy_, GreetingName().c_str(), 0);
  url_ = std::string(SSL != 0 ? "smtps://" : "smtp://") + host + ":" + std::to_string(PORT) + "/" +
         (greeting != nullptr ? greeting : "localhost");
  curl_free(greeting);

  curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &NetEmailSend::OnDebug);
  curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);

  // Implicit TLS wins over STARTTLS: an upgrade inside TLS means nothing. STARTTLS is required,
  // never a plain fall-back.
  if (SSL == 0 && SECUREEMAILSTARTTLS != 0)
    curl_easy_setopt(easy_, CURLOPT_USE_SSL, CURLUSESSL_ALL);
  if (!CERTIFICATEFILE.empty()) curl_easy_setopt(easy_, CURLOPT_SSLCERT, CERTIFICATEFILE.c_str());
  if (!PRIVATEKEYFILE.empty()) curl_easy_setopt(easy_, CURLOPT_SSLKEY, PRIVATEKEYFILE.c_str());

  if (!AUTHUSER.empty() || !AUTHPASSWORD.empty()) {
    curl_easy_setopt(easy_, CURLOPT_USERNAME, AUTHUSER.c_str());
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, AUTHPASSWORD.c_str());
    curl_easy_setopt(easy_, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }

  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, ASYNCOPENTIMEOUT) * 10L);
  // Silence at any point of the exchange ends it; the response time-out also bounds the QUIT
  // that libcurl waits for when it closes the connection.
  transfer_.SetSilenceLimit(std::chrono::milliseconds(std::max(1L, INACTIVETIMEOUT) * 10L));
  curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, INACTIVETIMEOUT / 100));
  const bool last_on_connection =
      OPTIONSKEEPCONNECTIONOPEN == 0 ||
      (RECONNECTAFTERXMSGS > 0 && sent_on_connection_ + 1 >= RECONNECTAFTERXMSGS);
  curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, last_on_connection ? 1L : 0L);
  close_after_ = last_on_connection;

  DATAQUEUE.front().message->Apply(easy_);
  log_ = std::make_unique<SmtpDebugLog>(static_cast<std::size_t>(std::max(1L, LOGDATABYTES)),
                                        std::vector<std::string>{AUTHPASSWORD});
  return true;
}

void NetEmailSend::Finished(CURLcode result) {
  // Delivered through the window, so that the outcome runs in the window's own event.
  outcome_ = result;
  outcome_pending_ = true;
  window_.Post(Event::NetNotify);
}

void NetEmailSend::TakeEvent() {
  if (!outcome_pending_ || EventRuntime::Instance().CurrentEvent() != Event::NetNotify) return;
  outcome_pending_ = false;
  if (outcome_ != CURLE_OK) {
    std::string text = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(outcome_);
    // libcurl writes no detail when the loop's silence limit ended the exchange.
    if (outcome_ == CURLE_OPERATION_TIMEDOUT && error_buffer_[0] == '\0') {
      text = "No answer from the server for " + std::to_string(INACTIVETIMEOUT / 100) + " s";
    }
    const std::string reply = log_ ? log_->LastReply() : std::string();
    if (!reply.empty() && (reply[0] == '4' || reply[0] == '5') &&
        text.find(reply) == std::string::npos) {
      text += " (server: " + reply + ")";
    }
    ERROR = outcome_;
    Fail(TrimRight(text), "SendMail");
    return;
  }
  sent_on_connection_ = close_after_ ? 0 : sent_on_connection_ + 1;
  DATAQUEUE.pop_front();
  MessageSent();
  StartNext();
}

int NetEmailSend::OnDebug(CURL* /*easy*/, curl_infotype type, char* data, std::size_t size,
                          void* self) {
  auto* sender = static_cast<NetEmailSend*>(self);
  if (!sender->log_) return 0;
  SmtpDebugLog::Kind kind;
  switch (type) {
    case CURLINFO_TEXT:
      kind = SmtpDebugLog::Kind::Info;
      break;
    case CURLINFO_HEADER_IN:
      kind = SmtpDebugLog::Kind::FromServer;
      break;
    case CURLINFO_HEADER_OUT:
      kind = SmtpDebugLog::Kind::ToServer;
      break;
    case CURLINFO_DATA_OUT:
      kind = SmtpDebugLog::Kind::BodyToServer;
      break;
    default:
      return 0;  // TLS records and the like: nothing an operator reads
  }
  // Every packet passes the filter, so that it follows the AUTH exchange and the last reply.
  const auto line = sender->log_->Packet(kind, std::string_view(data, size));
  if (line && sender->log_level_ == NetLogLevel::Everything) {
    NetDebugTrace("[NetEmailSend] " + *line);
  }
  return 0;
}

}  // namespace kvr
