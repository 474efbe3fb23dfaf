#include "platform/runtime/command_line.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(FiscalSettings, BuildTheCommandLineByteForByte) {
  struct Case {
    FiscalSettings settings;
    const char* line;
  };
  const Case cases[] = {
      {{"", 1, 1, 1}, "DireccionIp= Messages=1 InDebug=1 Progress=1"},
      {{"10.0.0.9:80", 0, 0, 2}, "DireccionIp=10.0.0.9:80 Messages=0 InDebug=0 Progress=2"},
      {{"a b", -3, 1, 1}, "DireccionIp=a b Messages=-3 InDebug=1 Progress=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.settings.CommandLine(), c.line);
    EXPECT_EQ(FiscalSettings::Parse(c.line), c.settings) << c.line;
  }
}

TEST(FiscalSettings, ReadBackFromTheCommandLineEvenWithBlanksAndKeysInTheAddress) {
  struct Case {
    const char* what;
    const char* line;
    FiscalSettings settings;
  };
  const Case cases[] = {
      {"blanks in the address",
       "DireccionIp=http://host name/x Messages=0 InDebug=7 Progress=2",
       {"http://host name/x", 0, 7, 2}},
      // A key name inside a value does not end it unless it starts a known key.
      {"a key-like word in the address",
       "DireccionIp=h/?InDebug=9 Messages=1 InDebug=0 Progress=0",
       {"h/?InDebug=9", 1, 0, 0}},
      {"keys in another order", "InDebug=1 DireccionIp=p:8080", {"p:8080", 0, 1, 0}},
      {"keys missing", "Messages=5", {"", 5, 0, 0}},
      {"not numbers", "DireccionIp=x InDebug=yes Progress=", {"x", 0, 0, 0}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FiscalSettings::Parse(c.line), c.settings) << c.what;
}

TEST(FiscalSettings, TheCurrentOnesAreThoseOfTheFiscalCommandLine) {
  const FiscalSettings settings{"127.0.0.1:9", 0, 1, 2};
  SetCommandLine(settings.CommandLine());
  EXPECT_EQ(FiscalCommandLine(), "DireccionIp=127.0.0.1:9 Messages=0 InDebug=1 Progress=2");
  EXPECT_EQ(CurrentFiscalSettings(), settings);
  SetCommandLine("");
  EXPECT_EQ(CurrentFiscalSettings(), FiscalSettings{});
}

}  // namespace
}  // namespace kvr
