// The mail component's diagnostic log of one SMTP exchange: what libcurl's debug callback
// reports, turned into log lines of at most a given number of bytes per packet. The
// credentials never reach a line, because they are blanked where they are sent: the client's
// lines from "AUTH" on (its initial response included) until the server answers the
// authentication. A server may echo them back ("535 bad credentials <base64>"), so whatever it
// says has them blanked too: the password, its base64 form with or without padding, and the
// base64 lines the client sent in the AUTH exchange. A password of fewer than four characters
// is not searched for: blanking a letter or two would garble every reply that holds them.
// Nothing else is masked, so every other line reads as it was. It also remembers the server's
// last refusal (a 4xx or 5xx reply) for the error text, which the closing QUIT's answer does not
// replace. Not shared between threads.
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

  explicit SmtpDebugLog(std::size_t max_bytes, std::string_view password = {});

  // The line to log for one packet, or nothing.
  std::optional<std::string> Packet(Kind kind, std::string_view data);

  // The server's last 4xx or 5xx reply line, control characters shown as ".", credentials
  // blanked; empty when none.
  const std::string& LastRefusal() const { return last_refusal_; }

  // The text with every credential above blanked; a text in which the blanks and the letters
  // beside them would spell one again is blanked whole.
  std::string Blank(std::string_view text) const;

  static constexpr std::string_view kBlanked = "****";
  // The shortest password that is searched for.
  static constexpr std::size_t kShortestSearched = 4;

 private:
  void AddSecret(std::string secret);
  bool Spells(std::string_view text) const;  // whether a secret stands in the text

  std::size_t max_bytes_;
  bool in_auth_ = false;
  std::string last_refusal_;
  std::vector<std::string> secrets_;  // longest first
};

// The base64 form of a text, with its padding, as AUTH LOGIN sends it.
std::string Base64(std::string_view text);

}  // namespace kvr
