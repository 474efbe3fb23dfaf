#include "platform/net/net_debug.h"

#include <cstdio>
#include <string>

#include "platform/data/text.h"
#include "platform/runtime/command_line.h"
#include "platform/runtime/trace.h"

namespace kvr {

void NetDebugTrace(std::string_view text) {
  // A log line may carry a server's text: controls are escaped, a long one is cut.
  std::string line = Win1252ToUtf8(EscapeControls(TraceExcerpt(text)));
  line += '\n';
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

NetLogLevel NetLogSwitches() {
  if (!CommandLineValue("/netnolog").empty()) return NetLogLevel::None;
  if (!CommandLineValue("/nettalklog").empty() || !CommandLineValue("/netall").empty()) {
    return NetLogLevel::Everything;
  }
  if (!CommandLineValue("/nettalklogerrors").empty() || !CommandLineValue("/neterrors").empty()) {
    return NetLogLevel::Errors;
  }
  return NetLogLevel::None;
}

}  // namespace kvr
