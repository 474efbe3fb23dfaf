// Percent-encoding of a value for a URL query. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

// The program's Windows-1252 text in its UTF-8 form, every byte other than the letters, the
// digits and "-", ".", "_", "~" written as "%" and two upper-case hexadecimal digits (RFC 3986),
// so that no value can start or change a query parameter.
std::string PercentEncodeUtf8(std::string_view text);

}  // namespace kvr
