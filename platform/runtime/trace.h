// The program's trace (the debugger object of the trace kit): lines go to standard error, the
// stand-in for the Windows debug output, each with the prefix "!" and converted to UTF-8. A
// message longer than 4,000 characters goes out in pieces of at most 4,000. Control characters
// in a message are written as escapes, so that a text from outside (a printer's answer) can
// neither end its line nor write one that looks like the program's own. One global object,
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
  // Set at start-up as the trace kit expects; they have no effect here: there is no log file,
  // and a message is never broken at its line ends (it goes out as one line, escaped).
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

// The text with its control characters (Windows-1252: below 32, 127, and the five codes that
// have no character) as escapes: "\r", "\n", "\t", else "\x" and two hex digits.
std::string EscapeControls(std::string_view text);

// How much of a text from outside a trace line shows: half a piece, so that the line around it
// and the length still fit in one.
inline constexpr std::size_t kExcerptLength = UltimateDebug::kPieceLength / 2;

// A text from outside (a device's answer) as a trace line shows it: whole when it is at most
// `limit` characters, else its first `limit` characters and how long it was.
std::string TraceExcerpt(std::string_view text, std::size_t limit = kExcerptLength);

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
