// The mail component's diagnostic log of one SMTP exchange: what libcurl's debug callback
// reports, turned into log lines of at most a given number of bytes per packet. The
// credentials never reach a line: the client's lines after "AUTH" are blanked until the server
// answers the authentication, and the password (also in base64) is blanked anywhere. It also
// remembers the server's last reply for the error text. Not shared between threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

class SmtpDebugLog {
 public:
  enum class Kind { Info, FromServer, ToServer, BodyToServer };

  // `secrets` are the texts no line may hold (empty ones are ignored).
  SmtpDebugLog(std::size_t max_bytes, std::vector<std::string> secrets);

  // The line to log for one packet, or nothing.
  std::optional<std::string> Packet(Kind kind, std::string_view data);

  // The server's last reply line, credentials blanked.
  const std::string& LastReply() const { return last_reply_; }

  // The text with every secret blanked.
  std::string Scrub(std::string_view text) const;

  static constexpr std::string_view kBlanked = "****";

 private:
  std::size_t max_bytes_;
  std::vector<std::string> secrets_;
  bool in_auth_ = false;
  std::string last_reply_;
};

// The base64 form of a text, as AUTH LOGIN sends it.
std::string Base64(std::string_view text);

}  // namespace kvr
