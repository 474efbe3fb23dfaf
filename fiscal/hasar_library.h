// The Hasar fiscal library: the 31 printer commands (hasar_commands.h), each one call that returns
// the printer's answer text. The printer object is its only caller. The program uses the HTTP
// implementation (http_hasar_library.h); unit tests of the printer object use a scripted fake.
// Program thread only: a call blocks until its answer is there.
#pragma once

#include <string>
#include <string_view>

#include "fiscal/hasar_commands.h"

namespace kvr {

class HasarLibrary {
 public:
  // The error message of an exchange, or of a wait for a busy printer, that a stop of the
  // spooler ended before the printer's answer came.
  static constexpr std::string_view kStopMessage = "Exchange cut short: the spooler is stopping";

  // What a stop left of the last call: none cut it, it was cut before its request left for the
  // printer (the printer cannot have acted on it), or after, while the answer was awaited.
  enum class Stop { None, BeforeSending, AfterSending };

  virtual ~HasarLibrary() = default;

  // Sends the command `name` (mixed case, a name of kHasarCommands) with the parameter text
  // (Windows-1252; empty for a command without argument) and returns the answer text
  // (Windows-1252). Never fails: a failure comes back as the library-error text.
  virtual std::string Call(std::string_view name, std::string_view params) = 0;
  // How a stop left the last call; its library-error text says so in words.
  virtual Stop LastStop() const { return Stop::None; }

  // Whether the command `name` (mixed case) changes the printer: all but the queries.
  static bool ChangesThePrinter(std::string_view name) { return name.substr(0, 9) != "Consultar"; }
};

}  // namespace kvr
