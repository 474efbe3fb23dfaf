// The program's trace (the debugger object of the trace kit): lines go to standard error, the
// stand-in for the Windows debug output, each with the prefix "!" and converted to UTF-8. A
// message longer than 4,000 characters goes out in pieces of at most 4,000. One global object,
// used from the program's one thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvr {

class UltimateDebug {
 public:
  static constexpr std::size_t kPieceLength = 4000;

  long DEBUGOFF = 0;
  std::string DEBUGPREFIX = "!";
  long SAVETOFILE = 0;
  long SAVETOJSON = 0;
  long DEBUGNOCR = 1;

  // One trace message (Windows-1252).
  void DebugOutput(std::string_view text) const;

  // The label the procedure-information window shows for an application.
  std::string AppTypeLabel(std::string_view type, std::string_view name) const;

  // The procedure-information window: headless, its content goes out as trace lines.
  void ShowProcedureInfo(std::string_view procedure, std::string_view app_label, long help_id,
                         std::string_view created, std::string_view modified,
                         std::string_view compiled) const;

  // Where finished lines go; standard error unless a test captures them.
  using Sink = std::function<void(std::string_view utf8_line)>;
  static void SetSink(Sink sink);
};

// The program's one debugger object.
UltimateDebug& GlobalDebug();

// Shorthand for GlobalDebug().DebugOutput(text).
void Trace(std::string_view text);

// One enter line at Init and one leave line when it is destroyed (only when Init ran).
class ProcedureTracker {
 public:
  ProcedureTracker() = default;
  ~ProcedureTracker();
  ProcedureTracker(const ProcedureTracker&) = delete;
  ProcedureTracker& operator=(const ProcedureTracker&) = delete;

  void Init(UltimateDebug& debugger, std::string_view procedure, std::string_view module,
            std::string_view application, std::string_view stamp);

 private:
  UltimateDebug* debugger_ = nullptr;
  std::string procedure_;
  std::string module_;
};

}  // namespace kvr
