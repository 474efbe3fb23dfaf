/*
 * Builds a mail from its fields: envelope, header lines and a tree of body parts. Compose checks
 * the finished header values first, then fills the envelope, writes the headers and nests the
 * parts from the inside out; the helpers before it each make one value or one part. The first
 * failure drops the whole message and leaves its reason in `error`. Files are only tested for
 * being readable here: the parts carry their paths, not their contents.
 */
#include "platform/mail/mail_message.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <utility>

#include "platform/data/text.h"
#include "platform/mail/encoded_word.h"

namespace kvr {

namespace {

// One row of the table. The extension is in lower case with its dot, the form ImageTypeOf compares
// with; the array's size must match its rows, or null pointers would be compared.
struct ImageType {
  const char* extension;
  const char* type;
};

// Types of the embedded images; anything else goes as application/octet-stream.
constexpr std::array<ImageType, 9> kImageTypes = {{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".svg", "image/svg+xml"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".tif", "image/tiff"},
}};

// Changes ASCII letters only, so UTF-8 bytes stay whole and the locale has no say.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

const char* ImageTypeOf(const std::string& file) {
  // extension() gives the last extension with its dot: "a.b.PNG" becomes ".png".
  const std::string extension = LowerAscii(std::filesystem::path(file).extension().string());
  for (const ImageType& row : kImageTypes) {
    if (extension == row.extension) return row.type;
  }
  return "application/octet-stream";
}

// The RFC 5322 date of now, in local time with its offset.
std::string DateHeader() {
  // Spelled out here because the header wants English names, while strftime would follow the
  // locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff counts seconds east of UTC; this makes minutes of it. The sign is printed apart and
  // the digits come from the absolute value: -12600 seconds are -210 minutes, written "-0330".
  const long offset = local.tm_gmtoff / 60;
  char text[64];
  (void)std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                      kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon],
                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                      offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

std::string RandomHex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  while (out.size() < digits) {
    // One draw serves up to eight digits, four bits each from the low end, so the 24 digits of a
    // Message-ID take three draws.
    unsigned value = device();
    for (int i = 0; i < 8 && out.size() < digits; ++i, value >>= 4) out += kHex[value & 15];
  }
  return out;
}

std::string MessageIdHeader(const std::string& from_address) {
  std::string domain = "localhost";
  // The last "@" counts, as a quoted local part may hold one too. With none, or with nothing after
  // it, the domain stays "localhost".
  const std::size_t at = from_address.rfind('@');
  if (at != std::string::npos && at + 1 < from_address.size()) {
    domain = from_address.substr(at + 1);
  }
  return "<" + RandomHex(24) + "@" + domain + ">";
}

// A mailbox as the header carries it: the entry as written, or, when its display name is not
// ASCII, that name as encoded words before the address, so that clients show it as written.
std::string HeaderMailbox(const MailRecipient& recipient) {
  // An empty display name counts as ASCII, so a bare address goes out as written.
  if (IsAscii(recipient.display)) return recipient.entry;
  return QEncodePhrase(recipient.display, LatinCharsetOf(recipient.display)) + " <" +
         recipient.address + ">";
}

// An empty list gives an empty string, which Compose takes as the sign to leave the header out.
std::string JoinEntries(const std::vector<MailRecipient>& recipients) {
  std::string out;
  for (const MailRecipient& r : recipients) {
    if (!out.empty()) out += ", ";
    out += HeaderMailbox(r);
  }
  return out;
}

// The file name of a path (UTF-8, as the file system has it) as a Content-Disposition parameter:
// quoted when it is plain ASCII, else in the RFC 2231 form, its UTF-8 bytes percent-encoded.
std::string FilenameParameter(const std::string& path) {
  // Only the last component is used, so the sender's folders do not show in the mail.
  std::string name = std::filesystem::path(path).filename().string();
  if (IsAscii(name) && !HasControlCharacter(name)) {
    for (char& c : name) {
      // Either character would end or escape something inside the quoted value.
      if (c == '"' || c == '\\') c = '_';
    }
    return "filename=\"" + name + "\"";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The characters "*", "'" and "%" are left out because they have a meaning of their own in this
  // form.
  static constexpr std::string_view kPlain = "!#$&+-.^_`|~";
  std::string out = "filename*=utf-8''";
  for (char c : name) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes from 0x80 up as
    // well. The two bytes C3 B1 come out as "%C3%B1", a blank as "%20".
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       kPlain.find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

// Moves the text out of `content`, so each text part can be made only once; the charset and the
// encoding are copied.
MailPart TextPart(MailTextPart& content, const char* type) {
  MailPart part;
  part.type = type;
  if (!content.charset.empty()) part.type += "; charset=" + content.charset;
  part.data = std::move(content.text);
  if (content.encode) {
    part.encoder = content.transfer_encoding;
  } else if (!content.transfer_encoding.empty()) {
    // Declared only: the bytes go out as they are.
    part.headers.push_back("Content-Transfer-Encoding: " + content.transfer_encoding);
  }
  return part;
}

bool Readable(const std::string& path) {
  std::error_code error;
  // The error_code overload turns a failed lookup into false instead of an exception. The first
  // test is needed because a directory can pass access() too. The file may still vanish before the
  // mail goes out.
  return std::filesystem::is_regular_file(path, error) && access(path.c_str(), R_OK) == 0;
}

// A part that holds a file, read when the message goes out. `path` is in the file system's
// UTF-8; an empty `type` leaves the type to a guess from the name when the mail goes out.
MailPart FilePart(const std::string& path, std::string type, const std::string& disposition,
                  const std::string& content_id) {
  MailPart part;
  part.kind = MailPart::Kind::kFile;
  part.file = path;
  part.type = std::move(type);
  // Base64 carries arbitrary bytes, so the file's content need not be looked at.
  part.encoder = "base64";
  // The angle brackets belong to the header only; a "cid:" reference names the id without them.
  if (!content_id.empty()) part.headers.push_back("Content-ID: <" + content_id + ">");
  part.headers.push_back("Content-Disposition: " + disposition + "; " + FilenameParameter(path));
  return part;
}

MailPart Multipart(const char* type, std::vector<MailPart> parts) {
  MailPart part;
  part.kind = MailPart::Kind::kMultipart;
  part.type = type;
  part.parts = std::move(parts);
  return part;
}

}  // namespace

std::string ToCrlf(std::string_view text) {
  std::string out;
  // Room for one line break in 16 characters; a text with more just makes the string grow.
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of a CRLF pair, which would otherwise become a second line break. An LF
      // followed by a CR does count as two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// `content` is taken by value because its texts are moved into the parts.
std::optional<MailMessage> MailMessage::Compose(MailContent content, std::string& error) {
  struct HeaderValue {
    const char* name;
    const std::string& value;
  };
  const std::string from = HeaderMailbox(content.from);
  const std::string to = JoinEntries(content.to);
  const std::string cc = JoinEntries(content.cc);
  // The rows refer to the strings without copying them. From, To and Cc are checked in their final
  // form, encoded names included, and the same strings go into the headers below.
  const HeaderValue values[] = {{"From", from},
                                {"To", to},
                                {"Cc", cc},
                                {"Reply-To", content.reply_to},
                                {"Subject", content.subject},
                                {"X-Mailer", content.x_mailer}};
  for (const HeaderValue& header : values) {
    // A line break inside a value would start a header line of its own.
    if (HasControlCharacter(header.value)) {
      error = std::string("Line break or control character in the ") + header.name + " header";
      return std::nullopt;
    }
  }

  MailMessage message;
  message.mail_from = "<" + content.from.address + ">";
  std::vector<std::string> envelope;
  // The first mention of an address decides its place, so one that is in both To and Bcc gets a
  // single RCPT. The comparison is exact: two spellings that differ in case both stay.
  for (const auto* list : {&content.to, &content.cc, &content.bcc}) {
    for (const MailRecipient& r : *list) {
      if (std::find(envelope.begin(), envelope.end(), r.address) != envelope.end()) continue;
      envelope.push_back(r.address);
      message.recipients.push_back("<" + r.address + ">");
    }
  }

  // Bcc stays in the envelope: no header names it.
  std::vector<std::string>& headers = message.headers;
  headers.push_back("Date: " + DateHeader());
  headers.push_back("From: " + from);
  if (!to.empty()) headers.push_back("To: " + to);
  if (!cc.empty()) headers.push_back("Cc: " + cc);
  if (!content.reply_to.empty()) headers.push_back("Reply-To: " + content.reply_to);
  // Written even when empty, unlike the optional headers around it.
  headers.push_back("Subject: " + content.subject);
  // Drawn at composing, like the date: composing the same content again gives a different id.
  headers.push_back("Message-ID: " + MessageIdHeader(content.from.address));
  if (!content.x_mailer.empty()) headers.push_back("X-Mailer: " + content.x_mailer);

  // mixed( text | alternative( text, html | related( html, images... ) ), attachments... )
  if (!content.has_html) {
    message.parts.push_back(TextPart(content.text, "text/plain"));
  } else {
    MailPart html = TextPart(content.html, "text/html");
    if (!content.embeds.empty()) {
      std::vector<MailPart> related;
      // The HTML must come first: multipart/related takes its first part as the root that the
      // others belong to.
      related.push_back(std::move(html));
      for (const MailEmbed& embed : content.embeds) {
        // The program's names are Windows-1252; the file system's are UTF-8.
        const std::string path = Win1252ToUtf8(embed.file);
        if (!Readable(path)) {
          error = "Embedded image cannot be read: " + embed.file;
          return std::nullopt;
        }
        related.push_back(FilePart(path, ImageTypeOf(path), "inline", embed.content_id));
      }
      html = Multipart("multipart/related", std::move(related));
    }
    std::vector<MailPart> alternative;
    // Plain text goes before the HTML because clients prefer the last alternative they can show.
    alternative.push_back(TextPart(content.text, "text/plain"));
    alternative.push_back(std::move(html));
    message.parts.push_back(Multipart("multipart/alternative", std::move(alternative)));
  }
  for (const std::string& file : content.attachments) {
    const std::string path = Win1252ToUtf8(file);
    // A name with a control character is refused even when such a file exists, and with the same
    // message.
    if (HasControlCharacter(file) || !Readable(path)) {
      error = "Attachment cannot be read: " + file;
      return std::nullopt;
    }
    // No Content-ID, as the body does not refer to attachments.
    message.parts.push_back(FilePart(path, "", "attachment", ""));
  }
  return message;
}

}  // namespace kvr
