// The mail component's diagnostic log of one SMTP exchange: what libcurl's debug callback
// reports, turned into log lines of at most a given number of bytes per packet. The
// credentials never reach a line, because they are blanked where they are sent: the client's
// lines from "AUTH" on (its initial response included) until the server answers the
// authentication. Nothing else is masked, so every other line reads as it was. It also
// remembers the server's last refusal (a 4xx or 5xx reply) for the error text, which the
// closing QUIT's answer does not replace. Not shared between threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvr {

class SmtpDebugLog {
 public:
  enum class Kind { Info, FromServer, ToServer, BodyToServer };

  explicit SmtpDebugLog(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The line to log for one packet, or nothing.
  std::optional<std::string> Packet(Kind kind, std::string_view data);

  // The server's last 4xx or 5xx reply line, control characters shown as "."; empty when none.
  const std::string& LastRefusal() const { return last_refusal_; }

  static constexpr std::string_view kBlanked = "****";

 private:
  std::size_t max_bytes_;
  bool in_auth_ = false;
  std::string last_refusal_;
};

}  // namespace kvr
