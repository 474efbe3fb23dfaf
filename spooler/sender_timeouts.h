// The two time-outs of a sender's network exchange, in hundredths of a second: for opening the
// connection, and for silence at any later point. The senders run with their fixed values; a
// test hands in short ones to see the rules at work without waiting for them. Plain values.
#pragma once

namespace kvr {

struct SenderTimeouts {
  long open = 0;
  long silence = 0;
};

inline constexpr SenderTimeouts kEmailTimeouts{1200, 9000};
inline constexpr SenderTimeouts kSmsTimeouts{1200, 2000};

}  // namespace kvr
