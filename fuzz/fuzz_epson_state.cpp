// Any text as the Epson printer's memory file: what the parse accepts writes back as a text that
// reads back as the same state, and no accepted state breaks the printer's amounts.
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
  for (long long amount : {state->total, state->vat, state->paid, state->day_total}) {
    if (amount > kMax || amount < -kMax) std::abort();
  }
  return 0;
}
