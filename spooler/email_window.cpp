#include "spooler/email_window.h"

#include <utility>

#include "platform/data/text.h"
#include "platform/runtime/message_box.h"
#include "platform/runtime/settings_store.h"
#include "spooler/email_subject.h"
#include "spooler/program_data.h"

namespace kvr {

namespace {

constexpr ProcedureIdentity kEmailIdentity = {"SendEmailSpooler", "KVRSpooler003",
                                              "2024-03-04 09:20", "2024-11-19 16:40",
                                              "2024-11-19 16:41"};
constexpr std::string_view kSection = "EMAIL";
constexpr std::size_t kServerLength = 252;

}  // namespace

WindowDefinition EmailWindowDefinition() {
  WindowDefinition definition;
  definition.title = "Sending Email";
  definition.width = 180;
  definition.height = 60;
  definition.resizable = false;
  definition.timer = 0;
  return definition;
}

EmailWindow::EmailWindow(Window& window, ProcedureTracker& tracker, MailSender& mail,
                         const EmailRequest& request)
    : ProcedureWindow(window, tracker, kEmailIdentity), mail_(mail), request_(request) {}

void EmailWindow::InitAfterOpen() {
  // Never shown: no request can make it visible.
  window().SetHide(true);
  // The window's only control is its send button, so its Accepted is the send.
  window().Post(Event::Accepted);
  mail_.SUPPRESSERRORMSG = 1;
  mail_.Init(0);
  mail_.OPTIONSMIMETEXTTRANSFERENCODING = "7bit";
  mail_.OPTIONSMIMEHTMLTRANSFERENCODING = "quoted-printable";
}

std::optional<int> EmailWindow::TakeEventFirst() {
  mail_.TakeEvent();
  return std::nullopt;
}

std::optional<int> EmailWindow::TakeWindowEventOwn() {
  if (EventRuntime::Instance().CurrentEvent() != Event::CloseWindow) return std::nullopt;
  if (mail_.DATAQUEUE.empty()) return std::nullopt;
  const int answer =
      Message(kCloseQuestion, kCloseTitle, Icon::Exclamation, Button::Yes | Button::No, Button::No);
  // No: the close is dropped and the sending goes on.
  if (answer == Button::No) return Level::Notify;
  return std::nullopt;
}

void EmailWindow::KillFirst() { mail_.Kill(); }

int EmailWindow::TakeAccepted() {
  const int level = ProcedureWindow::TakeAccepted();
  Send();
  return level;
}

void EmailWindow::Send() {
  const SettingsStore& settings = GlobalSettings();
  server_ = settings.Fetch(kSection, "SERVER").substr(0, kServerLength);
  port_ = ToWholeNumber(settings.Fetch(kSection, "PORT"));
  user_ = settings.Fetch(kSection, "USER");
  password_ = settings.Fetch(kSection, "PASSWORD");
  tls_ = ToWholeNumber(settings.Fetch(kSection, "TLS"));
  ssl_ = ToWholeNumber(settings.Fetch(kSection, "SSL"));

  // A list longer than its field has lost its end to it, perhaps in the middle of an address:
  // sent, the mail would go to an address nobody wrote, or to part of the list only.
  const std::pair<std::string_view, const FixedString<255>*> lists[] = {
      {"To", &request_.PEMAILTO}, {"CC", &request_.PEMAILCC}, {"BCC", &request_.PEMAILBCC}};
  for (const auto& [name, field] : lists) {
    if (!field->Cut()) continue;
    mail_.ErrorTrap("Recipient list too long: the " + std::string(name) + " list is limited to " +
                        std::to_string(field->kWidth) + " characters",
                    "SendMail");
    return;
  }

  recipients_ = request_.PEMAILTO.Trimmed();
  sender_ = request_.PEMAILFROM.IsBlank() ? settings.Fetch(kSection, "FROM")
                                          : request_.PEMAILFROM.Trimmed();
  subject_ = EncodeEmailSubject(request_.PEMAILSUBJECT.Trimmed());
  // The bodies' fields keep their first 16384 characters; trailing spaces go when handed over.
  text_body_ = request_.PEMAILMESSAGETEXT.Value();
  html_body_ = request_.PEMAILMESSAGEHTML.Value();
  copy_list_ = request_.PEMAILCC.Trimmed();
  blind_copy_list_ = request_.PEMAILBCC.Trimmed();
  attachments_ = request_.PEMAILFILELIST.Value();

  mail_.SERVER = server_.Trimmed();
  mail_.PORT = port_ & 0xFFFF;
  mail_.AUTHUSER = user_.Trimmed();
  mail_.AUTHPASSWORD = password_.Trimmed();
  mail_.SSL = ssl_;
  mail_.SECUREEMAILSTARTTLS = tls_;
  // No client certificate; the server's is always verified, chain and name.
  mail_.CERTIFICATEFILE.clear();
  mail_.PRIVATEKEYFILE.clear();
  mail_.FROM = sender_.Trimmed();
  mail_.REPLYTO.clear();
  mail_.TOLIST = recipients_.Trimmed();
  mail_.CCLIST = copy_list_.Trimmed();
  mail_.BCCLIST = blind_copy_list_.Trimmed();
  mail_.SUBJECT = subject_;
  mail_.ATTACHMENTLIST = attachments_.Trimmed();
  mail_.EMBEDLIST.clear();
  // A failure so far has already been reported through ErrorTrap, which closes the window.
  if (mail_.ERROR != 0) return;

  mail_.MESSAGETEXTST = text_body_.Trimmed();
  if (!html_body_.IsBlank()) {
    mail_.MESSAGEHTMLST = html_body_.Trimmed();
    mail_.SetEmbedsFromHtml("");
  }
  mail_.SendMail(2);
}

}  // namespace kvr
