// Two process-wide command lines. The program's own arguments, which hold the switches
// ("/netall", …) and the text a second copy hands over; and the fiscal libraries' command line,
// which start-up sets once and the library layers read by key ("DireccionIp", "Messages", …).
// Setting the second leaves the first untouched. Program thread only.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

// Keeps the program's arguments (argv[0] is the program's name and is not part of the text).
void SetProgramArguments(int argc, const char* const* argv);

// The arguments as typed, joined by single blanks, without the program's name.
std::string ProgramCommandLineText();

// The switch's text when the program was started with it, empty when it is absent. A switch
// matches case-insensitively, alone ("/netall" gives "/netall") or with a value
// ("/x=5" gives "5").
std::string CommandLineValue(std::string_view name);

// The fiscal libraries' command line.
void SetCommandLine(std::string_view text);
std::string FiscalCommandLine();

// The value of one key of the fiscal libraries' command line ("DireccionIp" → the printer's
// address): the text after "Key=" up to the next " Key=" of a known key, or the end. Empty when
// the key is absent. Values may hold blanks.
std::string FiscalSetting(std::string_view key);

}  // namespace kvr
