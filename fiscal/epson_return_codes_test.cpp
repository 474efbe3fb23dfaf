#include "fiscal/epson_return_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace kvr {
namespace {

// A code the emulated printer answers with must be one the decoder can explain: a code missing
// from the table would reach the writer as "Error desconocido".
TEST(EpsonEmulatorReturnCodes, EachIsInTheCodeTable) {
  std::set<std::string_view> table;
  for (const EpsonReturnCode& row : EpsonReturnCodes()) table.insert(row.code);
  std::set<std::string_view> seen;
  for (std::string_view code : epson_return::kAll) {
    EXPECT_TRUE(table.contains(code)) << code;
    EXPECT_TRUE(seen.insert(code).second) << code << " is named twice";
  }
}

}  // namespace
}  // namespace kvr
