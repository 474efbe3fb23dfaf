// Test support: the trace lines written while the object lives (each as it would go out, with
// its prefix, in UTF-8) are kept instead of going to standard error. One capture at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/trace.h"

namespace kvr::testing {

class TraceCapture {
 public:
  TraceCapture() { KeepIn(lines); }
  // Keeps the lines in `into` (a fixture's own list) instead of `lines`.
  explicit TraceCapture(std::vector<std::string>& into) { KeepIn(into); }
  ~TraceCapture() { UltimateDebug::SetSink(nullptr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // The lines that hold `text`.
  std::size_t Count(std::string_view text) const {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos;
    return n;
  }

  std::vector<std::string> lines;

 private:
  static void KeepIn(std::vector<std::string>& into) {
    UltimateDebug::SetSink([&into](std::string_view line) { into.emplace_back(line); });
  }
};

}  // namespace kvr::testing
