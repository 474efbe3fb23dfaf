#include "spooler/run_spooler.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(EndOfSession, IsAlwaysAgreedTo) { EXPECT_EQ(OnShutdownQuery(0), 1); }

}  // namespace
}  // namespace kvr
