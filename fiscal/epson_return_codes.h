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

// The codes the emulated printer answers with. A code added here goes into kAll too.
namespace epson_return {
inline constexpr std::string_view kSuccess = "0";
inline constexpr std::string_view kInvalidForState = "101";  // a command out of place
inline constexpr std::string_view kUnknownCommand = "102";
inline constexpr std::string_view kInvalidField = "204";
inline constexpr std::string_view kNumberOutOfRange = "206";
inline constexpr std::string_view kInvalidDate = "20A";
inline constexpr std::string_view kInvalidTime = "20B";
inline constexpr std::string_view kDateOutOfRange = "20C";
inline constexpr std::string_view kTimeOutOfRange = "20D";
inline constexpr std::string_view kInvalidVatRate = "212";
inline constexpr std::string_view kLineOutOfRange = "216";
inline constexpr std::string_view kFiscalMemoryFailure = "308";  // the memory cannot be kept
inline constexpr std::string_view kInvalidStandardVatRate = "507";
inline constexpr std::string_view kConfigurationWithDayOpen = "50A";
inline constexpr std::string_view kConfigurationWithDocumentOpen = "50B";
inline constexpr std::string_view kVatResponsibilityChange = "550";
inline constexpr std::string_view kZReportWithDocumentOpen = "80A";
inline constexpr std::string_view kInvalidZRange = "80C";
inline constexpr std::string_view kInvalidDateRange = "810";
inline constexpr std::string_view kNoZReportInRange = "811";
inline constexpr std::string_view kInvalidReportType = "818";
inline constexpr std::string_view kOverflow = "901";
inline constexpr std::string_view kInvalidDocumentType = "904";
inline constexpr std::string_view kPaymentShort = "907";
inline constexpr std::string_view kDocumentWithoutItems = "909";
inline constexpr std::string_view kInvalidQuantity = "90A";
inline constexpr std::string_view kInvalidUnitPrice = "90B";
inline constexpr std::string_view kDiscountAboveSubtotal = "910";
inline constexpr std::string_view kPaymentBeforeItem = "A07";
inline constexpr std::string_view kItemAfterPayment = "A0A";
inline constexpr std::string_view kInvalidPaymentAmount = "A0B";

// Every code above, for the check against the table.
inline constexpr std::string_view kAll[] = {
    kSuccess,
    kInvalidForState,
    kUnknownCommand,
    kInvalidField,
    kNumberOutOfRange,
    kInvalidDate,
    kInvalidTime,
    kDateOutOfRange,
    kTimeOutOfRange,
    kInvalidVatRate,
    kLineOutOfRange,
    kFiscalMemoryFailure,
    kInvalidStandardVatRate,
    kConfigurationWithDayOpen,
    kConfigurationWithDocumentOpen,
    kVatResponsibilityChange,
    kZReportWithDocumentOpen,
    kInvalidZRange,
    kInvalidDateRange,
    kNoZReportInRange,
    kInvalidReportType,
    kOverflow,
    kInvalidDocumentType,
    kPaymentShort,
    kDocumentWithoutItems,
    kInvalidQuantity,
    kInvalidUnitPrice,
    kDiscountAboveSubtotal,
    kPaymentBeforeItem,
    kItemAfterPayment,
    kInvalidPaymentAmount,
};
}  // namespace epson_return

}  // namespace kvr
