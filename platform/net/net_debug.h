// The network kit's own diagnostic output: lines to the debug output (standard error), and the
// switches that decide what it logs. Program thread only.
#pragma once

#include <string_view>

namespace kvr {

// One line to the debug output, converted to UTF-8, its control characters escaped and a long
// one cut (it may carry a server's text).
void NetDebugTrace(std::string_view text);

// What the program's switches ask the network kit to log: "/netnolog" overrides everything,
// "/nettalklog" and "/netall" ask for everything, "/nettalklogerrors" and "/neterrors" for
// errors only.
enum class NetLogLevel { None, Errors, Everything };
NetLogLevel NetLogSwitches();

// Closes the kit's hidden callback window; nothing to close headless.
inline void NetCloseCallBackWindow() {}

}  // namespace kvr
