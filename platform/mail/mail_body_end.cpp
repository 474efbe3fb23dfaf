/*
 * Tells whether a mail body has gone out to its end without keeping the body. Sent gathers the
 * first bytes until ReadHeaders finds the boundary in them; after that only a tail as long as the
 * closing delimiter is held and compared with it. If no boundary can be read, unknown_ is set for
 * good and the body counts as reached.
 */
#include "platform/mail/mail_body_end.h"

#include <algorithm>

#include "platform/data/text.h"

namespace kvr {

namespace {

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

// The boundary parameter of a Content-Type value, quoted or not; empty when there is none.
std::string BoundaryOf(std::string_view line) {
  constexpr std::string_view kName = "boundary=";
  for (std::size_t at = 0; at + kName.size() <= line.size(); ++at) {
    if (!StartsNoCase(line.substr(at), kName)) continue;
    std::string_view value = line.substr(at + kName.size());
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      // Without a closing quote, find gives npos and substr takes the rest of the line.
      return std::string(value.substr(0, value.find('"')));
    }
    return std::string(value.substr(0, value.find_first_of("; \t")));
  }
  return {};
}

}  // namespace

void MailBodyEnd::ReadHeaders() {
  std::size_t line_start = 0;
  for (;;) {
    // Only lines complete with their CRLF are examined, so a Content-Type line cut between two
    // calls waits for the next piece.
    const std::size_t line_end = headers_.find("\r\n", line_start);
    if (line_end == std::string::npos) break;
    const std::string_view line(headers_.data() + line_start, line_end - line_start);
    if (line.empty()) {  // the header block ended without it
      unknown_ = true;
      return;
    }
    if (StartsNoCase(line, "Content-Type:")) {
      const std::string boundary = BoundaryOf(line);
      if (boundary.empty()) {
        unknown_ = true;
        return;
      }
      delimiter_ = "\r\n--" + boundary + "--\r\n";
      // The piece that completed the line may already hold body bytes, even the last ones, so its
      // end starts the tail. The min keeps the subtraction from wrapping when fewer bytes are
      // there.
      tail_ = headers_.substr(headers_.size() - std::min(headers_.size(), delimiter_.size()));
      headers_.clear();
      return;
    }
    line_start = line_end + 2;
  }
  if (headers_.size() > kMaxHeaderBytes) unknown_ = true;
}

void MailBodyEnd::Sent(std::string_view bytes) {
  if (bytes.empty()) return;
  if (delimiter_.empty() && !unknown_) {
    headers_.append(bytes);
    ReadHeaders();
  } else if (!unknown_) {
    tail_.append(bytes);
    if (tail_.size() > delimiter_.size()) tail_.erase(0, tail_.size() - delimiter_.size());
  }
  // Until the boundary is known both strings are empty and would compare equal, hence the test for
  // an empty delimiter_.
  reached_ = unknown_ || (!delimiter_.empty() && tail_ == delimiter_);
}

}  // namespace kvr
