// Follows the body of one outgoing mail as it is handed to the connection and tells whether its
// last bytes have gone: the closing delimiter ("--" BOUNDARY "--" and its line end) of the
// multipart body, BOUNDARY as the message's own Content-Type header names it. The server takes
// a mail only at the end-of-data line, which libcurl writes straight after these bytes; before
// them it cannot have taken it. A body whose boundary cannot be read counts as ended from its
// first byte: that is the safe side for a mail that must not go out twice. Not shared between
// threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvr {

class MailBodyEnd {
 public:
  // The next bytes of the body (headers included), as they went to the connection.
  void Sent(std::string_view bytes);
  bool Reached() const { return reached_; }

  // A header block longer than this without the Content-Type line is not read further.
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

 private:
  void ReadHeaders();

  std::string headers_;    // the first bytes, until the boundary is known
  std::string delimiter_;  // "\r\n--BOUNDARY--\r\n" once it is
  std::string tail_;       // the last bytes sent, at most as long as the delimiter
  bool unknown_ = false;
  bool reached_ = false;
};

}  // namespace kvr
