// One outgoing mail as libcurl sends it: the header lines, the envelope (MAIL FROM and the RCPT
// list, blind copies included) and the MIME body built with curl_mime: the text part, the HTML
// part with its embedded images, the attachments. Owns the curl_mime tree and the header and
// recipient lists; the easy handle it was built for must outlive it. Program thread only.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/mail/mail_list.h"

namespace kvr {

// A text part: its bytes, its charset label and its transfer encoding. With `encode` the part is
// encoded as declared (quoted-printable or base64); without, its bytes go out unchanged under the
// declared encoding.
struct MailTextPart {
  std::string text;
  std::string charset;
  std::string transfer_encoding;
  bool encode = false;
};

struct MailEmbed {
  std::string file;
  std::string content_id;
};

struct MailContent {
  MailRecipient from;
  std::vector<MailRecipient> to, cc, bcc;
  std::string reply_to;
  std::string subject;  // as it goes into the header
  std::string x_mailer;
  MailTextPart text;
  bool has_html = false;
  MailTextPart html;
  std::vector<MailEmbed> embeds;
  std::vector<std::string> attachments;
};

class MailMessage {
 public:
  // Builds the message for `easy`; nullptr and `error` set when a part cannot be built (an
  // attachment that cannot be read, a header with a line break, …).
  static std::unique_ptr<MailMessage> Build(CURL* easy, const MailContent& content,
                                            std::string& error);
  ~MailMessage();
  MailMessage(const MailMessage&) = delete;
  MailMessage& operator=(const MailMessage&) = delete;

  // Puts the message on the easy handle (sender, recipients, headers, body).
  void Apply(CURL* easy) const;

 private:
  MailMessage() = default;

  curl_mime* mime_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* recipients_ = nullptr;
  std::string mail_from_;
};

// Line breaks of a text made CRLF, as SMTP wants them; a lone LF or CR becomes CRLF too.
std::string ToCrlf(std::string_view text);

}  // namespace kvr
