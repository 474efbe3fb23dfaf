// The network kit's SMTP sender, on libcurl's SMTP driven from the event loop: the fields of
// the message and the connection are set on the object, SendMail builds the message, queues it
// in DATAQUEUE and sends it; the outcome arrives as the kit's NetNotify event of the owner's
// window, which TakeEvent turns into MessageSent or ErrorTrap. TLS is implicit (SSL) or STARTTLS
// (SECUREEMAILSTARTTLS) and always verifies the server's certificate and host name against the
// trusted roots (the system store, or the file SSL_CERT_FILE names). The password never reaches
// a log line or an error text. The open limit bounds opening the connection, the silence limit
// every wait after it, and a pending stop of the program ends the exchange at once; none of them
// sends another byte to the server. Owns its curl handles; program thread only.
#pragma once

#include <curl/curl.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mail/mail_body_end.h"
#include "platform/mail/mail_message.h"
#include "platform/mail/smtp_debug_log.h"
#include "platform/net/curl_easy.h"
#include "platform/net/curl_transfer.h"
#include "platform/net/mail_mime.h"
#include "platform/net/net_debug.h"
#include "platform/runtime/event_runtime.h"

namespace kvr {

// One message waiting in the queue, or being sent.
struct QueuedEmail {
  std::string to;
  std::string subject;
  std::unique_ptr<MailMime> message;
};

class NetEmailSend {
 public:
  explicit NetEmailSend(Window& window);
  virtual ~NetEmailSend();
  NetEmailSend(const NetEmailSend&) = delete;
  NetEmailSend& operator=(const NetEmailSend&) = delete;

  // Mode 0: client, with the defaults below. Reads the network switches for the log.
  virtual void Init(long mode);
  // Aborts a running exchange and empties the queue.
  virtual void Kill();
  // Every failure: records it (ERROR, ERRORSTRING), logs it when the switches ask for errors,
  // and shows it unless SUPPRESSERRORMSG.
  virtual void ErrorTrap(std::string_view error_text, std::string_view function_name);
  // The server has accepted a message.
  virtual void MessageSent();

  // After a failure: whether a stop cut the exchange short before the message's last bytes had
  // gone to the server, so that it cannot have taken the message.
  bool CutUnsent() const { return cut_unsent_; }

  // Takes the component's notification out of the window's current event.
  void TakeEvent();
  // Builds the message from the fields and sends it; a message without recipients or sender
  // is not queued and ends in ErrorTrap.
  void SendMail(long mode);
  // Each local image MESSAGEHTMLST refers to joins EMBEDLIST, and the HTML refers to its
  // Content-ID instead. `folder` is put before relative names (empty: the working folder).
  void SetEmbedsFromHtml(std::string_view folder);

  // The connection.
  long SUPPRESSERRORMSG = 0;
  long ERROR = 0;
  std::string ERRORSTRING;
  long SSL = 0;
  std::string CERTIFICATEFILE;  // client certificate; none by default
  std::string PRIVATEKEYFILE;
  long ASYNCOPENUSE = 1;         // the open is always asynchronous here
  long ASYNCOPENTIMEOUT = 1200;  // hundredths of a second to have the connection open
  long INACTIVETIMEOUT = 9000;   // hundredths of a second of silence that end the exchange
  long LOGDATABYTES = 100;       // bytes of each packet in the diagnostic log

  // The message.
  std::string SERVER;
  long PORT = 0;
  std::string FROM;
  std::string REPLYTO;
  std::string TOLIST;
  std::string CCLIST;
  std::string BCCLIST;
  std::string SUBJECT;
  std::string ATTACHMENTLIST;
  std::string EMBEDLIST;
  std::string MESSAGETEXTST;
  std::string MESSAGEHTMLST;
  std::string XMAILER;
  std::string AUTHUSER;
  std::string AUTHPASSWORD;
  long SECUREEMAILSTARTTLS = 0;

  // How the parts are written.
  std::string OPTIONSMIMETEXTCHARSET = "iso-8859-1";
  std::string OPTIONSMIMETEXTTRANSFERENCODING = "quoted-printable";
  std::string OPTIONSMIMEHTMLCHARSET = "iso-8859-1";
  std::string OPTIONSMIMEHTMLTRANSFERENCODING = "quoted-printable";
  long OPTIONSMIMEHTMLDONTENCODE = 0;
  long OPTIONSKEEPCONNECTIONOPEN = 1;
  long RECONNECTAFTERXMSGS = 0;

  // Messages not yet sent; the first is the one on the wire.
  std::deque<QueuedEmail> DATAQUEUE;

 protected:
  Window& window() { return window_; }

 private:
  static int OnDebug(CURL* easy, curl_infotype type, char* data, std::size_t size, void* self);
  void StartNext();
  bool SetUpTransfer(std::string& error);
  void Finished(CURLcode result);
  // The error text of a failed transfer.
  std::string OutcomeText() const;
  void Fail(std::string_view error_text, std::string_view function_name);
  std::string EmbedContentId(std::size_t index) const;

  Window& window_;
  CurlEasy handle_{"smtp,smtps"};
  CURL* easy_ = handle_.get();
  CurlTransfer transfer_;
  std::unique_ptr<SmtpDebugLog> log_;
  MailBodyEnd body_end_;
  bool cut_unsent_ = false;
  NetLogLevel log_level_ = NetLogLevel::None;
  bool outcome_pending_ = false;
  CURLcode outcome_ = CURLE_OK;
  long sent_on_connection_ = 0;
  bool close_after_ = true;
  std::string embed_token_;
  std::string url_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace kvr
