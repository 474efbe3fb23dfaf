#include "platform/mail/smtp_debug_log.h"

#include <algorithm>

namespace kvr {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view WithoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A packet made fit for one log line: line breaks and other controls shown as ".".
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '.';
  }
  return out;
}

}  // namespace

std::string Base64(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                       (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i + 1 == text.size()) {
    const unsigned v = static_cast<unsigned char>(text[i]) << 16;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                       (static_cast<unsigned char>(text[i + 1]) << 8);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

SmtpDebugLog::SmtpDebugLog(std::size_t max_bytes, std::vector<std::string> secrets)
    : max_bytes_(max_bytes) {
  for (std::string& secret : secrets) {
    if (secret.empty()) continue;
    secrets_.push_back(Base64(secret));
    secrets_.push_back(std::move(secret));
  }
  // Longest first, so that a secret holding another is blanked whole.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SmtpDebugLog::Scrub(std::string_view text) const {
  std::string out(text);
  for (const std::string& secret : secrets_) {
    for (std::size_t at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kBlanked.size())) {
      out.replace(at, secret.size(), kBlanked);
    }
  }
  // A secret that holds the mask can come back from the mask and the text beside it: then the
  // whole line goes.
  for (const std::string& secret : secrets_) {
    if (out.find(secret) != std::string::npos) return std::string(kBlanked);
  }
  return out;
}

std::optional<std::string> SmtpDebugLog::Packet(Kind kind, std::string_view data) {
  const std::string_view line = WithoutLineEnd(data);
  std::string prefix;
  std::string body;
  switch (kind) {
    case Kind::ToServer:
      prefix = "> ";
      if (StartsWithNoCase(line, "AUTH")) {
        // The mechanism may be followed by an initial response holding the user name.
        in_auth_ = true;
        const std::size_t blank = line.find(' ', 5);
        body = std::string(line.substr(0, blank));
        if (blank != std::string_view::npos) body += " " + std::string(kBlanked);
      } else if (in_auth_) {
        body = kBlanked;
      } else {
        body = line;
      }
      break;
    case Kind::FromServer:
      prefix = "< ";
      // Any answer but a further challenge ends the authentication (235, 535, ...).
      if (in_auth_ && line.substr(0, 3) != "334") in_auth_ = false;
      body = line;
      last_reply_ = Scrub(Printable(Scrub(line)));
      break;
    case Kind::BodyToServer:
      prefix = "> [data] ";
      body = line;
      break;
    case Kind::Info:
      prefix = "* ";
      body = line;
      break;
  }
  if (body.empty()) return std::nullopt;
  // Blank the secrets before cutting, so that no cut can leave a piece of one behind; and again
  // once unprintable bytes are shown as dots, which can spell a secret that holds a dot.
  body = Scrub(Printable(Scrub(body)));
  if (body.size() > max_bytes_) body.resize(max_bytes_);
  return prefix + body;
}

}  // namespace kvr
