// The Epson status decoder: turns the fiscal status word, the printer status word and the
// return code of an Epson answer into readable Spanish texts (Windows-1252). Pure functions:
// nothing is kept between calls, so they may be called from anywhere in any order.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

// `name` selects the decoding, compared exactly: "Printer" (printer status word), "Fiscal"
// (fiscal status word) or "ReturnCode". A status word gives its title followed by eleven
// "|* " pieces; a return code gives PipeJoin(message, group title), and "Error desconocido"
// with "IMPORTANTE" when no row holds the code. Any other name gives the empty text.
std::string DecodeStatus(std::string_view value, std::string_view name);

// The message without its trailing blanks, then "|", then the title.
std::string PipeJoin(std::string_view message, std::string_view title);

}  // namespace kvr
