#include "platform/net/net_debug.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/testing/temp_work_dir.h"

namespace kvr {
namespace {

// What NetDebugTrace writes to standard error for `text`.
std::string LoggedFor(const std::string& text) {
  char name[] = "/tmp/kvr-netlog-XXXXXX";
  const int file = mkstemp(name);
  (void)std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  NetDebugTrace(text);
  (void)std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  std::string logged = testing::TempWorkDir::FileText(name);
  unlink(name);
  return logged;
}

// A log line can carry a server's text: it stays one line, and a long one is cut.
TEST(NetDebugTrace, AServersTextStaysOneLineAndIsCut) {
  EXPECT_EQ(LoggedFor("[NetWebClient] PageReceived a\r\n!Enter Main\x1B"),
            "[NetWebClient] PageReceived a\\r\\n!Enter Main\\x1B\n");
  EXPECT_EQ(LoggedFor(std::string(100000, 'x')),
            std::string(2000, 'x') + "... (cut: 100000 characters)\n");
}

}  // namespace
}  // namespace kvr
