#include "platform/mail/mail_message.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "platform/data/text.h"
#include "platform/mail/encoded_word.h"

namespace kvr {

namespace {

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

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

const char* ImageTypeOf(const std::string& file) {
  const std::string extension = LowerAscii(std::filesystem::path(file).extension().string());
  for (const ImageType& row : kImageTypes) {
    if (extension == row.extension) return row.type;
  }
  return "application/octet-stream";
}

// The RFC 5322 date of now, in local time with its offset.
std::string DateHeader() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const long offset = local.tm_gmtoff / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

std::string RandomHex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string out;
  while (out.size() < digits) {
    unsigned value = device();
    for (int i = 0; i < 8 && out.size() < digits; ++i, value >>= 4) out += kHex[value & 15];
  }
  return out;
}

std::string MessageIdHeader(const std::string& from_address) {
  std::string domain = "localhost";
  const std::size_t at = from_address.rfind('@');
  if (at != std::string::npos && at + 1 < from_address.size()) {
    domain = from_address.substr(at + 1);
  }
  return "<" + RandomHex(24) + "@" + domain + ">";
}

// A mailbox as the header carries it: the entry as written, or, when its display name is not
// ASCII, that name as encoded words before the address, so that clients show it as written.
std::string HeaderMailbox(const MailRecipient& recipient) {
  if (IsAscii(recipient.display)) return recipient.entry;
  return QEncodePhrase(recipient.display, LatinCharsetOf(recipient.display)) + " <" +
         recipient.address + ">";
}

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
  std::string name = std::filesystem::path(path).filename().string();
  if (IsAscii(name) && !HasControlCharacter(name)) {
    for (char& c : name) {
      if (c == '"' || c == '\\') c = '_';
    }
    return "filename=\"" + name + "\"";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kPlain = "!#$&+-.^_`|~";
  std::string out = "filename*=utf-8''";
  for (char c : name) {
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

bool AddHeader(curl_slist*& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (grown == nullptr) return false;
  list = grown;
  return true;
}

bool SetTextPart(curl_mimepart* part, const MailTextPart& content, const char* type) {
  std::string full_type = type;
  if (!content.charset.empty()) full_type += "; charset=" + content.charset;
  if (curl_mime_data(part, content.text.data(), content.text.size()) != CURLE_OK) return false;
  if (curl_mime_type(part, full_type.c_str()) != CURLE_OK) return false;
  if (content.transfer_encoding.empty()) return true;
  if (content.encode) return curl_mime_encoder(part, content.transfer_encoding.c_str()) == CURLE_OK;
  // Declared only: the bytes go out as they are.
  curl_slist* headers = nullptr;
  if (!AddHeader(headers, "Content-Transfer-Encoding: " + content.transfer_encoding)) return false;
  return curl_mime_headers(part, headers, 1) == CURLE_OK;
}

bool Readable(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && access(path.c_str(), R_OK) == 0;
}

// A part that holds a file, read when the message goes out. `path` is in the file system's
// UTF-8; `type` may be null for libcurl's guess from the name.
bool AddFilePart(curl_mime* mime, const std::string& path, const char* type,
                 const std::string& disposition, const std::string& content_id) {
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_slist* headers = nullptr;
  bool ok =
      part != nullptr && curl_mime_filedata(part, path.c_str()) == CURLE_OK &&
      (type == nullptr || curl_mime_type(part, type) == CURLE_OK) &&
      curl_mime_encoder(part, "base64") == CURLE_OK &&
      (content_id.empty() || AddHeader(headers, "Content-ID: <" + content_id + ">")) &&
      AddHeader(headers, "Content-Disposition: " + disposition + "; " + FilenameParameter(path));
  if (ok) {
    ok = curl_mime_headers(part, headers, 1) == CURLE_OK;
  } else {
    curl_slist_free_all(headers);
  }
  return ok;
}

}  // namespace

std::string ToCrlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

MailMessage::~MailMessage() {
  curl_mime_free(mime_);
  curl_slist_free_all(headers_);
  curl_slist_free_all(recipients_);
}

std::unique_ptr<MailMessage> MailMessage::Build(CURL* easy, const MailContent& content,
                                                std::string& error) {
  struct HeaderValue {
    const char* name;
    const std::string& value;
  };
  const std::string from = HeaderMailbox(content.from);
  const std::string to = JoinEntries(content.to);
  const std::string cc = JoinEntries(content.cc);
  const HeaderValue values[] = {{"From", from},
                                {"To", to},
                                {"Cc", cc},
                                {"Reply-To", content.reply_to},
                                {"Subject", content.subject},
                                {"X-Mailer", content.x_mailer}};
  for (const HeaderValue& header : values) {
    if (HasControlCharacter(header.value)) {
      error = std::string("Line break or control character in the ") + header.name + " header";
      return nullptr;
    }
  }

  std::unique_ptr<MailMessage> message(new MailMessage());
  const char* const kFailed = "The message could not be built";
  message->mail_from_ = "<" + content.from.address + ">";
  std::vector<std::string> envelope;
  for (const auto* list : {&content.to, &content.cc, &content.bcc}) {
    for (const MailRecipient& r : *list) {
      if (std::find(envelope.begin(), envelope.end(), r.address) != envelope.end()) continue;
      envelope.push_back(r.address);
      if (!AddHeader(message->recipients_, "<" + r.address + ">")) {
        error = kFailed;
        return nullptr;
      }
    }
  }

  // Bcc stays in the envelope: no header names it.
  bool ok = AddHeader(message->headers_, "Date: " + DateHeader()) &&
            AddHeader(message->headers_, "From: " + from);
  if (ok && !to.empty()) ok = AddHeader(message->headers_, "To: " + to);
  if (ok && !cc.empty()) ok = AddHeader(message->headers_, "Cc: " + cc);
  if (ok && !content.reply_to.empty()) {
    ok = AddHeader(message->headers_, "Reply-To: " + content.reply_to);
  }
  ok = ok && AddHeader(message->headers_, "Subject: " + content.subject) &&
       AddHeader(message->headers_, "Message-ID: " + MessageIdHeader(content.from.address));
  if (ok && !content.x_mailer.empty()) {
    ok = AddHeader(message->headers_, "X-Mailer: " + content.x_mailer);
  }
  if (!ok) {
    error = kFailed;
    return nullptr;
  }

  // mixed( text | alternative( text, html | related( html, images... ) ), attachments... )
  message->mime_ = curl_mime_init(easy);
  if (message->mime_ == nullptr) {
    error = kFailed;
    return nullptr;
  }
  curl_mimepart* body = curl_mime_addpart(message->mime_);
  if (!content.has_html) {
    ok = SetTextPart(body, content.text, "text/plain");
  } else {
    curl_mime* alternative = curl_mime_init(easy);
    ok = alternative != nullptr && curl_mime_subparts(body, alternative) == CURLE_OK &&
         curl_mime_type(body, "multipart/alternative") == CURLE_OK &&
         SetTextPart(curl_mime_addpart(alternative), content.text, "text/plain");
    curl_mimepart* html_part = ok ? curl_mime_addpart(alternative) : nullptr;
    if (ok && content.embeds.empty()) {
      ok = SetTextPart(html_part, content.html, "text/html");
    } else if (ok) {
      curl_mime* related = curl_mime_init(easy);
      ok = related != nullptr && curl_mime_subparts(html_part, related) == CURLE_OK &&
           curl_mime_type(html_part, "multipart/related") == CURLE_OK &&
           SetTextPart(curl_mime_addpart(related), content.html, "text/html");
      for (const MailEmbed& embed : content.embeds) {
        if (!ok) break;
        // The program's names are Windows-1252; the file system's are UTF-8.
        const std::string path = Win1252ToUtf8(embed.file);
        if (!Readable(path)) {
          error = "Embedded image cannot be read: " + embed.file;
          return nullptr;
        }
        ok = AddFilePart(related, path, ImageTypeOf(path), "inline", embed.content_id);
      }
    }
  }
  for (const std::string& file : content.attachments) {
    if (!ok) break;
    const std::string path = Win1252ToUtf8(file);
    if (HasControlCharacter(file) || !Readable(path)) {
      error = "Attachment cannot be read: " + file;
      return nullptr;
    }
    ok = AddFilePart(message->mime_, path, nullptr, "attachment", "");
  }
  if (!ok) {
    if (error.empty()) error = kFailed;
    return nullptr;
  }
  return message;
}

void MailMessage::Apply(CURL* easy) const {
  curl_easy_setopt(easy, CURLOPT_MAIL_FROM, mail_from_.c_str());
  curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients_);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime_);
}

}  // namespace kvr
