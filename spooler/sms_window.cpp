/*
 * Drives one gateway exchange from the steps of a window's life. The opening steps hide the window
 * and prepare the client and the resizer; the last one sets the headers and time-outs, checks the
 * host and starts the GET. From then on events go to the client, which ends the exchange by
 * closing the window.
 */
#include "spooler/sms_window.h"

#include "platform/runtime/settings_store.h"
#include "spooler/program_data.h"
#include "spooler/sms_gateway.h"

namespace kvr {

namespace {

constexpr ProcedureIdentity kSmsIdentity = {"SendSMSSpooler", "KVRSpooler005", "2024-03-11 10:05",
                                            "2024-10-02 12:31", "2024-11-19 16:41"};
constexpr const char* kContentType = "application/x-www-form-urlencoded; charset=UTF-8";
// The resizer spreads the controls over a resized window.
constexpr int kResizeStrategy = 2;

}  // namespace

void SmsResizer::Init(Window& window, int strategy, bool keep_minimum, bool keep_maximum) {
  WindowResizer::Init(window, strategy, keep_minimum, keep_maximum);
  LinkParents();
}

WindowDefinition SmsWindowDefinition() {
  WindowDefinition definition;
  definition.title = "Sending SMS";
  definition.width = 220;
  definition.height = 60;
  definition.resizable = true;
  return definition;
}

// The request is copied, but the client and the resizer are only referred to and must outlive this
// object.
SmsWindow::SmsWindow(Window& window, ProcedureTracker& tracker, const SmsRequest& request,
                     SmsClient& client, SmsResizer& resizer, SenderTimeouts timeouts)
    : ProcedureWindow(window, tracker, kSmsIdentity),
      request_(request),
      client_(client),
      resizer_(resizer),
      timeouts_(timeouts) {}

void SmsWindow::InitAfterOpen() {
  // Never shown: no request can make this window visible.
  window().SetHide(true);
  client_.SUPPRESSERRORMSG = 1;
  client_.Init(0);
}

void SmsWindow::InitAfterAlerts() {
  resizer_.Init(window(), kResizeStrategy, true, false);
  AddResizer(resizer_);
}

void SmsWindow::InitAfterRestore() { resizer_.Resize(); }

void SmsWindow::InitAfterSetAlerts() {
  client_.SetAllHeadersDefault();
  client_.CANUSEPROXY = 0;
  client_.HEADERONLY = 0;
  client_.CONTENTTYPE = kContentType;
  client_.HTTPVERSION = "HTTP/1.1";
  client_.CUSTOMHEADER.clear();
  client_.ACCEPTENCODING.clear();
  // Hundredths of a second: kSmsTimeouts gives 12 s to open and 20 s of silence.
  client_.ASYNCOPENTIMEOUT = timeouts_.open;
  client_.INACTIVETIMEOUT = timeouts_.silence;
  // Certificate chain and host name are always verified by the client.

  const std::string host = GlobalSettings().Fetch("SMS", "HOST");
  // Checked before the URL is built, since the host goes into it unencoded and the API key travels
  // in the same URL.
  if (std::string_view problem = SmsHostProblem(host); !problem.empty()) {
    // Nothing is sent: the failure takes the client's road, which closes the window.
    client_.ErrorTrap(problem, "SendSMSSpooler");
    return;
  }
  client_.Fetch(SmsGatewayUrl(host, request_));
}

std::optional<int> SmsWindow::TakeEventFirst() {
  client_.TakeEvent();
  return std::nullopt;
}

void SmsWindow::KillFirst() { client_.Kill(); }

}  // namespace kvr
