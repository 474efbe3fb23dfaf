// The return codes an Epson printer answers with: code, message and the title of the code's
// group, in the order the decoder tries them. Texts are Windows-1252. A constant table.
#pragma once

#include <span>
#include <string_view>

namespace kvr {

struct EpsonReturnCode {
  std::string_view code;     // one to four upper-case hexadecimal digits, no leading zeros
  std::string_view message;  // may hold "|"; at most 154 characters
  std::string_view title;    // never holds "|"
};

std::span<const EpsonReturnCode> EpsonReturnCodes();

// The codes the emulated printer answers with.
namespace epson_return {
inline constexpr std::string_view kSuccess = "0";
inline constexpr std::string_view kInvalidForState = "101";  // a command out of place
inline constexpr std::string_view kUnknownCommand = "102";
inline constexpr std::string_view kInvalidField = "204";
inline constexpr std::string_view kNumberOutOfRange = "206";
inline constexpr std::string_view kLineOutOfRange = "216";
inline constexpr std::string_view kInvalidDocumentType = "904";
inline constexpr std::string_view kPaymentShort = "907";
inline constexpr std::string_view kDocumentWithoutItems = "909";
inline constexpr std::string_view kInvalidReportType = "818";
}  // namespace epson_return

}  // namespace kvr
