// Two process-wide command lines. The program's own arguments, which hold the switches
// ("/netall", …) and the text a second copy hands over; and the fiscal libraries' command line,
// which start-up sets once from the fiscal settings and the library layers read back as them.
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

// The fiscal libraries' settings as start-up hands them over: the printer's address and the
// three switches of the [FISCAL] section. Their command line reads
// "DireccionIp=<address> Messages=<n> InDebug=<n> Progress=<n>".
struct FiscalSettings {
  std::string DireccionIp;
  long Messages = 0;
  long InDebug = 0;
  long Progress = 0;

  // The command line, byte for byte.
  std::string CommandLine() const;
  // Each key's value is the text after "Key=" up to the next " Key=" of one of the four keys, or
  // the end, so the address may hold blanks; a key that is absent gives the empty address or 0.
  static FiscalSettings Parse(std::string_view line);

  bool operator==(const FiscalSettings&) const = default;
};

// The fiscal libraries' command line.
void SetCommandLine(std::string_view text);
std::string FiscalCommandLine();
// The settings that the fiscal command line holds now.
FiscalSettings CurrentFiscalSettings();

}  // namespace kvr
