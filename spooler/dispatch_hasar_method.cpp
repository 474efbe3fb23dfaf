#include "spooler/dispatch_hasar_method.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/data/text.h"

namespace kvr {

namespace {

using Printer = FiscalPrinterHasar;

// A field's text as the object holds it (a STRING field with its padding).
template <auto Field>
std::string ReadField(const Printer& printer) {
  return (printer.*Field).Value();
}

// The seven error fields, of three widths; the answer tables hold the other fields.
struct ErrorFieldCase {
  std::string_view method;
  std::string (*read)(const Printer&);
};

constexpr ErrorFieldCase kErrorFieldCases[] = {
    {"ERRORCODE", &ReadField<&Printer::ERRORCODE>},
    {"ERRORMESSAGE", &ReadField<&Printer::ERRORMESSAGE>},
    {"ERRORPASSEDMESSAGE", &ReadField<&Printer::ERRORPASSEDMESSAGE>},
    {"ERRORURL", &ReadField<&Printer::ERRORURL>},
    {"ERRORHOST", &ReadField<&Printer::ERRORHOST>},
    {"ERRORCOMMAND", &ReadField<&Printer::ERRORCOMMAND>},
    {"ERRORCAUSE", &ReadField<&Printer::ERRORCAUSE>},
};

// A field of one of the answer tables (or a member of a group), by its name.
template <class Rows, class Record>
bool ReadBackField(const Rows& rows, const Record& record, std::string_view method,
                   std::optional<std::string>& answer) {
  for (const auto& row : rows) {
    if (method == row.member) {
      answer = (record.*row.field).Value();
      return true;
    }
  }
  return false;
}

// A group whole ("RCSUBTOTALG"), or one member of it ("RCSUBTOTALG.SUBTOTAL").
bool ReadBackGroup(const Printer& printer, std::string_view method,
                   std::optional<std::string>& answer) {
  bool matched = false;
  ForEachHasarAnswerGroup([&](const auto& group) {
    if (matched || !method.starts_with(group.name)) return;
    const std::string_view rest = method.substr(group.name.size());
    if (rest.empty()) {
      answer = SerializeGroup(printer.*group.group, group.members);
      matched = true;
    } else if (rest.front() == '.') {
      matched = ReadBackField(group.members, printer.*group.group, rest.substr(1), answer);
    }
  });
  return matched;
}

// The element a table read-back names: digits only, blanks around them allowed; 0 for
// anything else, which no element has.
std::size_t ElementNumber(std::string_view params) {
  std::string text = TrimRight(params);
  text.erase(0, text.find_first_not_of(' '));
  if (text.empty()) return 0;
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), 1000);
  }
  return n;
}

}  // namespace

bool DispatchHasarMethod(FiscalPrinterHasar& printer, const std::string& method,
                         const std::string& params, std::optional<std::string>& answer) {
  // The command cases are the rows of the command table, its one misspelt method included.
  for (const auto& command : kHasarCommands) {
    if (method == command.method) {
      std::string text = printer.Run(command, params);
      if (printer.RunAgain()) {
        answer.reset();
      } else {
        answer = std::move(text);
      }
      return true;
    }
  }
  if (ReadBackField(kRCESTADOGMembers, printer, method, answer) ||
      ReadBackField(kRCJORNADAFISCALGMembers, printer, method, answer) ||
      ReadBackField(std::array{kSALDO}, printer, method, answer) ||
      ReadBackGroup(printer, method, answer)) {
    return true;
  }
  for (const auto& error : kErrorFieldCases) {
    if (method == error.method) {
      answer = error.read(printer);
      return true;
    }
  }
  for (const auto& list : kHasarStateLists) {
    if (method == list.member) {
      const std::size_t n = ElementNumber(params);
      answer = (n >= 1 && n <= Printer::kTableSize) ? (printer.*list.field)[n - 1].Value() : "";
      return true;
    }
  }
  return false;
}

}  // namespace kvr
