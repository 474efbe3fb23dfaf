#include "platform/runtime/command_line.h"

#include <array>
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

constexpr std::array<std::string_view, 4> kFiscalKeys = {"DireccionIp", "Messages", "InDebug",
                                                         "Progress"};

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

std::string FiscalSetting(std::string_view key) {
  const std::string& line = Lines().fiscal;
  const std::string head = std::string(key) + "=";
  std::size_t from = std::string::npos;
  if (line.compare(0, head.size(), head) == 0) {
    from = head.size();
  } else {
    std::size_t at = line.find(" " + head);
    if (at != std::string::npos) from = at + 1 + head.size();
  }
  if (from == std::string::npos) return std::string();
  std::size_t to = line.size();
  for (std::string_view other : kFiscalKeys) {
    std::size_t at = line.find(" " + std::string(other) + "=", from);
    if (at != std::string::npos && at < to) to = at;
  }
  return line.substr(from, to - from);
}

}  // namespace kvr
