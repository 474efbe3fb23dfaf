// Any text as the Epson printer's memory file: what the parse accepts writes back as a text that
// reads back as the same state, and no accepted document holds more than the printer can.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fiscal/epson_emulator_state.h"

namespace {

bool AnyType(long type) { return type == 83 || type == 901; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto state = kvr::EpsonEmulatorState::FromText(text, AnyType, why);
  if (!state) {
    if (why.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const auto again = kvr::EpsonEmulatorState::FromText(state->ToText(), AnyType, why);
  if (!again || !(*again == *state)) std::abort();
  constexpr long long kMax = kvr::EpsonEmulatorState::kMaxAmount;
  // A document's total and what was paid for it stay within what the printer holds.
  if (state->total > kMax || state->total < -kMax || state->paid > kMax || state->paid < 0) {
    std::abort();
  }
  return 0;
}
