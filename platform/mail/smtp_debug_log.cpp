#include "platform/mail/smtp_debug_log.h"

namespace kvr {

namespace {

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
      if (!line.empty() && (line[0] == '4' || line[0] == '5')) last_refusal_ = Printable(line);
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
  body = Printable(body);
  if (body.size() > max_bytes_) body.resize(max_bytes_);
  return prefix + body;
}

}  // namespace kvr
