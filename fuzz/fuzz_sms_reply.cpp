// Any gateway reply through the SMS reply parse: it never fails and never answers more than
// two stretches of the reply and its two labels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "spooler/sms_gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const std::string answer = kvr::SmsReplyAnswer(reply);
  // Code and message are stretches of the reply (they may overlap), behind two labels.
  if (answer.size() > 2 * reply.size() + 64) std::abort();
  return 0;
}
