#include "spooler/run_spooler.h"

#include <gtest/gtest.h>

#include "platform/runtime/command_line.h"

namespace kvr {
namespace {

TEST(FiscalCommandLine, IsBuiltByteForByte) {
  EXPECT_EQ(FiscalCommandLineFor("", 1, 1, 1), "DireccionIp= Messages=1 InDebug=1 Progress=1");
  EXPECT_EQ(FiscalCommandLineFor("10.0.0.9:80", 0, 0, 2),
            "DireccionIp=10.0.0.9:80 Messages=0 InDebug=0 Progress=2");
  EXPECT_EQ(FiscalCommandLineFor("a b", -3, 1, 1),
            "DireccionIp=a b Messages=-3 InDebug=1 Progress=1");
}

TEST(FiscalCommandLine, LibrariesReadTheirKeysBackEvenWithBlanksInTheAddress) {
  SetCommandLine(FiscalCommandLineFor("http://host name/x", 0, 7, 2));
  EXPECT_EQ(FiscalSetting("DireccionIp"), "http://host name/x");
  EXPECT_EQ(FiscalSetting("Messages"), "0");
  EXPECT_EQ(FiscalSetting("InDebug"), "7");
  EXPECT_EQ(FiscalSetting("Progress"), "2");
  EXPECT_EQ(FiscalSetting("Missing"), "");
}

TEST(EndOfSession, IsAlwaysAgreedTo) { EXPECT_EQ(OnShutdownQuery(0), 1); }

}  // namespace
}  // namespace kvr
