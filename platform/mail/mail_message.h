// One outgoing mail as composed from its fields, before libcurl sees it: the envelope (MAIL FROM
// and the RCPT list, blind copies included), the header lines and the MIME body as a tree of
// parts: the text part, the HTML part with its embedded images, the attachments. Composing checks
// what the fields must satisfy (no line break in a header, every file readable); the network
// room (mail_mime.h) turns the result into libcurl's MIME tree. Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// One part of the body as it goes out.
struct MailPart {
  enum class Kind {
    kData,       // `data` as it stands
    kFile,       // the file `file` (UTF-8, as the file system has it), read when the mail goes
    kMultipart,  // `parts`
  };
  Kind kind = Kind::kData;
  std::string type;  // the Content-Type; empty for a guess from the file name
  std::string data;
  std::string file;
  std::string encoder;               // the transfer encoding applied on the way out; empty for none
  std::vector<std::string> headers;  // further header lines of the part
  std::vector<MailPart> parts;
};

struct MailMessage {
  // Composes the message; nullopt and `error` set when it cannot be (an attachment that cannot
  // be read, a header with a line break, …). The texts move into the parts.
  static std::optional<MailMessage> Compose(MailContent content, std::string& error);

  std::string mail_from;                // "<address>"
  std::vector<std::string> recipients;  // "<address>", each once
  std::vector<std::string> headers;     // the message's header lines
  std::vector<MailPart> parts;          // the parts of the body (multipart/mixed)
};

// Line breaks of a text made CRLF, as SMTP wants them; a lone LF or CR becomes CRLF too.
std::string ToCrlf(std::string_view text);

}  // namespace kvr
