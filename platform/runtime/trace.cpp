/*
 * Turns Windows-1252 messages into prefixed UTF-8 lines. DebugOutput cuts a message into pieces,
 * escapes and converts each, and passes it to Emit, which writes to the installed sink or else to
 * standard error. Trace and ProcedureTracker both go through DebugOutput, so the DEBUGOFF of the
 * debugger they use silences them too.
 */
#include "platform/runtime/trace.h"

#include <cstdio>
#include <utility>

#include "platform/data/text.h"

namespace kvr {

namespace {

UltimateDebug::Sink& CurrentSink() {
  static UltimateDebug::Sink sink;
  return sink;
}

void Emit(std::string_view utf8_line) {
  // A sink replaces standard error instead of adding to it, and gets the line without a newline.
  if (const auto& sink = CurrentSink()) {
    sink(utf8_line);
    return;
  }
  std::string line(utf8_line);
  line += '\n';
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace

void UltimateDebug::SetSink(Sink sink) { CurrentSink() = std::move(sink); }

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, because a plain char may be negative: bytes from 0x80 up would then fail the 0x20
    // test and index kHex out of range.
    const auto b = static_cast<unsigned char>(c);
    const bool unassigned = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    if (b >= 0x20 && b != 0x7F && !unassigned) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      // High digit first: byte 0x1B gives 1, then B.
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string TraceExcerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "... (cut: " + std::to_string(text.size()) +
         " characters)";
}

void UltimateDebug::DebugOutput(std::string_view text) const {
  if (DEBUGOFF != 0) return;
  // Cut on the program's own characters, so that a piece never splits a UTF-8 sequence or an
  // escape.
  do {
    // The body runs at least once, so an empty text still gives a line holding just the prefix;
    // 9,000 characters go out as 4,000, 4,000 and 1,000. Escapes are added after the cut and can
    // make a line longer than its piece.
    std::string_view piece = text.substr(0, kPieceLength);
    text.remove_prefix(piece.size());
    Emit(Win1252ToUtf8(DEBUGPREFIX) + Win1252ToUtf8(EscapeControls(piece)));
  } while (!text.empty());
}

std::string UltimateDebug::AppTypeLabel(std::string_view type, std::string_view name) const {
  return std::string(name) + " (" + std::string(type) + ")";
}

void UltimateDebug::ShowProcedureInfo(std::string_view procedure, std::string_view app_label,
                                      long help_id, std::string_view created,
                                      std::string_view modified, std::string_view compiled) const {
  DebugOutput("Procedure information: " + std::string(procedure) + " in " + std::string(app_label));
  DebugOutput("  help id " + std::to_string(help_id) + ", created " + std::string(created) +
              ", modified " + std::string(modified) + ", compiled " + std::string(compiled));
}

UltimateDebug& GlobalDebug() {
  static UltimateDebug debugger;
  return debugger;
}

void Trace(std::string_view text) { GlobalDebug().DebugOutput(text); }

void ProcedureTracker::Init(UltimateDebug& debugger, std::string_view procedure,
                            std::string_view module, std::string_view application,
                            std::string_view stamp) {
  // Only the address is kept, so the debugger must outlive this tracker, whose destructor writes
  // through it; the two names are copied.
  debugger_ = &debugger;
  procedure_ = procedure;
  module_ = module;
  debugger.DebugOutput("Enter " + procedure_ + " (" + module_ + ", " + std::string(application) +
                       ", " + std::string(stamp) + ")");
}

ProcedureTracker::~ProcedureTracker() {
  if (debugger_ != nullptr) debugger_->DebugOutput("Leave " + procedure_ + " (" + module_ + ")");
}

}  // namespace kvr
