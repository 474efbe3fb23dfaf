#include "platform/net/net_email_send.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>

#include "platform/data/text.h"
#include "platform/mail/encoded_word.h"
#include "platform/mail/html_embeds.h"
#include "platform/mail/mail_list.h"
#include "platform/net/url_host.h"
#include "platform/runtime/message_box.h"

namespace kvr {

namespace {

// libcurl's connect phase for SMTP runs up to the end of AUTH; the kit's own limits bound it.
constexpr long kNoConnectLimitMs = 24L * 3600 * 1000;

// Encodings the component can apply itself; others (7bit, 8bit) are only declared.
bool Encodable(std::string_view encoding) {
  return SameAsciiNoCase(encoding, "quoted-printable") || SameAsciiNoCase(encoding, "base64");
}

// A part's label: "iso-8859-1" promises that no byte is one of the Windows-1252 characters at
// 0x80-0x9F (the euro sign, dashes, curly quotes); a text that holds one is labelled
// windows-1252, the same bytes under a true name.
std::string TrueCharset(const std::string& declared, std::string_view text) {
  if (!SameAsciiNoCase(declared, "iso-8859-1")) return declared;
  return std::string(LatinCharsetOf(text));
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
  // The server's words in a failed transfer's text have the credentials blanked already
  // (OutcomeText); libcurl never quotes them.
  ErrorTrap(Printable(error_text), function_name);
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
  // Display names may be anything a header can encode; addresses travel as they are, so they
  // must be ASCII (this component speaks no SMTPUTF8).
  for (const auto* list : {&content.to, &content.cc, &content.bcc}) {
    for (const MailRecipient& r : *list) {
      if (!IsAscii(r.address)) {
        Fail("Recipient address not ASCII: " + r.entry, "SendMail");
        return;
      }
      if (HasControlCharacter(r.entry) || !IsEnvelopeAddress(r.address)) {
        Fail("Invalid recipient address: " + r.entry, "SendMail");
        return;
      }
    }
  }
  if (!IsAscii(content.from.address)) {
    Fail("Sender address not ASCII: " + content.from.entry, "SendMail");
    return;
  }
  if (HasControlCharacter(content.from.entry) || !IsEnvelopeAddress(content.from.address)) {
    Fail("Invalid sender address: " + content.from.entry, "SendMail");
    return;
  }
  content.reply_to = REPLYTO;
  content.subject = SUBJECT;
  content.x_mailer = XMAILER;
  content.text = {ToCrlf(MESSAGETEXTST), TrueCharset(OPTIONSMIMETEXTCHARSET, MESSAGETEXTST),
                  OPTIONSMIMETEXTTRANSFERENCODING, Encodable(OPTIONSMIMETEXTTRANSFERENCODING)};
  content.has_html = !MESSAGEHTMLST.empty();
  if (content.has_html) {
    // The program's texts are Windows-1252: a part labelled utf-8 must hold UTF-8. ASCII, a
    // body its writer already encoded included, is the same in both.
    std::string html = SameAsciiNoCase(OPTIONSMIMEHTMLCHARSET, "utf-8")
                           ? Win1252ToUtf8(MESSAGEHTMLST)
                           : MESSAGEHTMLST;
    content.html = {ToCrlf(html), TrueCharset(OPTIONSMIMEHTMLCHARSET, html),
                    OPTIONSMIMEHTMLTRANSFERENCODING,
                    OPTIONSMIMEHTMLDONTENCODE == 0 && Encodable(OPTIONSMIMEHTMLTRANSFERENCODING)};
    const std::vector<std::string> embeds = SplitAttachmentList(EMBEDLIST);
    for (std::size_t i = 0; i < embeds.size(); ++i) {
      content.embeds.push_back({embeds[i], EmbedContentId(i)});
    }
  }
  content.attachments = SplitAttachmentList(ATTACHMENTLIST);

  std::string error;
  const std::optional<MailMessage> composed = MailMessage::Compose(std::move(content), error);
  std::unique_ptr<MailMime> message =
      composed ? MailMime::Build(handle_, *composed, error) : nullptr;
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
  if (!transfer_.Start(handle_, [this](CURLcode result) { Finished(result); })) {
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

  handle_.Set(CURLOPT_URL, url_.c_str());
  handle_.Set(CURLOPT_ERRORBUFFER, error_buffer_);
  handle_.Set(CURLOPT_VERBOSE, 1L);
  handle_.Set(CURLOPT_DEBUGFUNCTION, &NetEmailSend::OnDebug);
  handle_.Set(CURLOPT_DEBUGDATA, this);

  // Implicit TLS wins over STARTTLS: an upgrade inside TLS means nothing. STARTTLS is required,
  // never a plain fall-back.
  if (SSL == 0 && SECUREEMAILSTARTTLS != 0)
    handle_.Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!CERTIFICATEFILE.empty()) handle_.Set(CURLOPT_SSLCERT, CERTIFICATEFILE.c_str());
  if (!PRIVATEKEYFILE.empty()) handle_.Set(CURLOPT_SSLKEY, PRIVATEKEYFILE.c_str());

  if (!AUTHUSER.empty() || !AUTHPASSWORD.empty()) {
    handle_.Set(CURLOPT_USERNAME, AUTHUSER.c_str());
    handle_.Set(CURLOPT_PASSWORD, AUTHPASSWORD.c_str());
    handle_.Set(CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }

  // The open limit covers the connection only (TCP, and TLS with SSL); the greeting, EHLO,
  // STARTTLS and AUTH that libcurl counts to its connect phase fall under the silence rule, like
  // everything after them. libcurl's own connect time-out is kept out of the way.
  transfer_.SetOpenLimit(std::chrono::milliseconds(std::max(1L, ASYNCOPENTIMEOUT) * 10L));
  handle_.Set(CURLOPT_CONNECTTIMEOUT_MS, kNoConnectLimitMs);
  // One silence limit, end to end: the transfer also applies it to libcurl's own blocking waits
  // (the QUIT it waits for on closing). libcurl's response time-out only stands behind it, a
  // second or two later, so that the silence limit is what ends a silent exchange and names it.
  transfer_.SetSilenceLimit(std::chrono::milliseconds(std::max(1L, INACTIVETIMEOUT) * 10L));
  handle_.Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(0L, INACTIVETIMEOUT) / 100 + 2);
  const bool last_on_connection =
      OPTIONSKEEPCONNECTIONOPEN == 0 ||
      (RECONNECTAFTERXMSGS > 0 && sent_on_connection_ + 1 >= RECONNECTAFTERXMSGS);
  handle_.Set(CURLOPT_FORBID_REUSE, last_on_connection ? 1L : 0L);
  close_after_ = last_on_connection;

  DATAQUEUE.front().message->Apply(handle_);
  if (handle_.Refused() != CURLE_OK) {
    error = handle_.Refusal();
    return false;
  }
  body_end_ = MailBodyEnd();
  cut_unsent_ = false;
  log_ = std::make_unique<SmtpDebugLog>(static_cast<std::size_t>(std::max(1L, LOGDATABYTES)),
                                        AUTHPASSWORD);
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
    ERROR = outcome_;
    cut_unsent_ = transfer_.LastCut() == CurlTransfer::Cut::Stop && !body_end_.Reached();
    Fail(OutcomeText(), "SendMail");
    return;
  }
  sent_on_connection_ = close_after_ ? 0 : sent_on_connection_ + 1;
  DATAQUEUE.pop_front();
  MessageSent();
  StartNext();
}

std::string NetEmailSend::OutcomeText() const {
  if (std::string cut = transfer_.CutText("send", ASYNCOPENTIMEOUT, INACTIVETIMEOUT);
      !cut.empty()) {
    return cut;
  }
  std::string text =
      TrimRight(error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(outcome_));
  // The server's own words say why: "RCPT failed: 550" becomes the whole 550 reply.
  const std::string reply = log_ ? log_->LastRefusal() : std::string();
  if (!reply.empty() && reply[0] == '4') {
    // A 4xx refusal, at whatever step, says that the same mail may go through later.
    text = "Temporary failure (server: " + reply + ")";
  } else if (!reply.empty() && text.find(reply) == std::string::npos) {
    const std::string code = reply.substr(0, 3);
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, " " + code) == 0) {
      text = text.substr(0, text.size() - 3) + reply;
    } else {
      text += " (server: " + reply + ")";
    }
  }
  // The text goes into the row and the trace: no credential the server echoed may stand in it.
  return log_ ? log_->Blank(text) : text;
}

int NetEmailSend::OnDebug(CURL* /*easy*/, curl_infotype type, char* data, std::size_t size,
                          void* self) {
  auto* sender = static_cast<NetEmailSend*>(self);
  if (type == CURLINFO_DATA_OUT) sender->body_end_.Sent(std::string_view(data, size));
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
