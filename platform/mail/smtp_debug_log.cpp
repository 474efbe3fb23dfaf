#include "platform/mail/smtp_debug_log.h"

#include <algorithm>

namespace kvr {

namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, text.size() - i);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = (v << 8) | (k < left ? static_cast<unsigned char>(text[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= left ? kBase64Digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

SmtpDebugLog::SmtpDebugLog(std::size_t max_bytes, std::string_view password)
    : max_bytes_(max_bytes) {
  if (password.size() < kShortestSearched) return;
  AddSecret(std::string(password));
  std::string encoded = Base64(password);
  AddSecret(encoded);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  AddSecret(std::move(encoded));
}

void SmtpDebugLog::AddSecret(std::string secret) {
  if (secret.size() < kShortestSearched) return;
  if (std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return;
  // Longest first, so that a secret holding another is blanked whole.
  auto at = std::find_if(secrets_.begin(), secrets_.end(),
                         [&](const std::string& s) { return s.size() < secret.size(); });
  secrets_.insert(at, std::move(secret));
}

std::string SmtpDebugLog::Blank(std::string_view text) const {
  std::string out(text);
  for (const std::string& secret : secrets_) {
    for (std::size_t at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kBlanked.size())) {
      out.replace(at, secret.size(), kBlanked);
    }
  }
  if (!Spells(out)) return out;
  // A secret that the mask itself spells leaves nothing to show.
  return Spells(kBlanked) ? std::string() : std::string(kBlanked);
}

bool SmtpDebugLog::Spells(std::string_view text) const {
  for (const std::string& secret : secrets_) {
    if (text.find(secret) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> SmtpDebugLog::Packet(Kind kind, std::string_view data) {
  const std::string_view line = WithoutLineEnd(data);
  std::string prefix;
  std::string body;
  switch (kind) {
    case Kind::ToServer:
      prefix = "> ";
      if (in_auth_) {
        // Inside the exchange every line is a credential, even one that starts like "AUTH".
        body = kBlanked;
        AddSecret(std::string(line));
      } else if (StartsWithNoCase(line, "AUTH")) {
        // The mechanism may be followed by an initial response holding the user name.
        in_auth_ = true;
        const std::size_t blank = line.find(' ', 5);
        body = std::string(line.substr(0, blank));
        if (blank != std::string_view::npos) {
          body += " " + std::string(kBlanked);
          AddSecret(std::string(line.substr(blank + 1)));
        }
      } else {
        body = line;
      }
      break;
    case Kind::FromServer:
      prefix = "< ";
      // Any answer but a further challenge ends the authentication (235, 535, ...).
      if (in_auth_ && line.substr(0, 3) != "334") in_auth_ = false;
      // Blanked before and after the controls become dots, which could spell a secret.
      body = Blank(Printable(Blank(line)));
      if (!line.empty() && (line[0] == '4' || line[0] == '5')) last_refusal_ = body;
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
  std::string logged = prefix + body;
  // The line's own prefix beside a blanked reply may spell a secret too.
  if (kind == Kind::FromServer && Spells(logged)) {
    logged = prefix + std::string(kBlanked);
    if (Spells(logged)) return std::nullopt;
  }
  return logged;
}

}  // namespace kvr
