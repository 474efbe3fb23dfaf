#include "platform/runtime/command_line.h"

#include <array>
#include <optional>
#include <vector>

#include "platform/data/text.h"

namespace kvr {

namespace {

struct CommandLines {
  std::vector<std::string> arguments;
  std::string fiscal;
};

CommandLines& Lines() {
  static CommandLines lines;
  return lines;
}

// The keys in the order the command line gives them; the address is text, the others numbers.
struct FiscalKey {
  std::string_view key;
  long FiscalSettings::*number;  // nullptr for the address
};

constexpr std::array<FiscalKey, 4> kFiscalKeys = {{
    {"DireccionIp", nullptr},
    {"Messages", &FiscalSettings::Messages},
    {"InDebug", &FiscalSettings::InDebug},
    {"Progress", &FiscalSettings::Progress},
}};

// The text after "Key=" up to the next " Other=" of a known key, or the end; nullopt when absent.
std::optional<std::string> ValueOf(std::string_view line, std::string_view key) {
  const std::string head = std::string(key) + "=";
  std::size_t from = std::string_view::npos;
  if (line.substr(0, head.size()) == head) {
    from = head.size();
  } else {
    const std::size_t at = line.find(" " + head);
    if (at != std::string_view::npos) from = at + 1 + head.size();
  }
  if (from == std::string_view::npos) return std::nullopt;
  std::size_t to = line.size();
  for (const auto& other : kFiscalKeys) {
    const std::size_t at = line.find(" " + std::string(other.key) + "=", from);
    if (at != std::string_view::npos && at < to) to = at;
  }
  return std::string(line.substr(from, to - from));
}

}  // namespace

void SetProgramArguments(int argc, const char* const* argv) {
  Lines().arguments.clear();
  for (int i = 1; i < argc; ++i) Lines().arguments.emplace_back(argv[i]);
}

std::string ProgramCommandLineText() {
  std::string text;
  for (const auto& argument : Lines().arguments) {
    if (!text.empty()) text += ' ';
    text += argument;
  }
  return text;
}

std::string CommandLineValue(std::string_view name) {
  const std::string wanted = ToUpper(name);
  for (const auto& argument : Lines().arguments) {
    const std::string upper = ToUpper(argument);
    if (upper == wanted) return argument;
    if (upper.size() > wanted.size() && upper.compare(0, wanted.size(), wanted) == 0 &&
        upper[wanted.size()] == '=') {
      return argument.substr(wanted.size() + 1);
    }
  }
  return std::string();
}

void SetCommandLine(std::string_view text) { Lines().fiscal = text; }

std::string FiscalCommandLine() { return Lines().fiscal; }

std::string FiscalSettings::CommandLine() const {
  std::string line;
  for (const auto& key : kFiscalKeys) {
    if (!line.empty()) line += ' ';
    line += std::string(key.key) + "=";
    line += key.number == nullptr ? DireccionIp : std::to_string(this->*key.number);
  }
  return line;
}

FiscalSettings FiscalSettings::Parse(std::string_view line) {
  FiscalSettings settings;
  for (const auto& key : kFiscalKeys) {
    const std::optional<std::string> value = ValueOf(line, key.key);
    if (!value) continue;
    if (key.number == nullptr) {
      settings.DireccionIp = *value;
    } else {
      settings.*key.number = ToWholeNumber(*value);
    }
  }
  return settings;
}

FiscalSettings CurrentFiscalSettings() { return FiscalSettings::Parse(Lines().fiscal); }

}  // namespace kvr
