// Any answer a Hasar printer (or something posing as one) can send, through the JSON kit and the
// printer object's answer processing. The input is a selector byte and then the answers of a
// scripted library, separated by 0x1E: the first answers the command, the others the busy polls
// (the last one repeats). No network, no sleeping.
//
// The printer object writes its answer files ("R<command>.Json") into the working directory: run
// it from a scratch folder, as scripts/fuzz.sh does.
//
// Checked: nothing crashes or leaks; the compact form is a fixed point of the kit; a command
// returns the empty text or a compact form, never a trailing space; the busy polls stay within
// their limit; a filled record writes back as a document the kit reads again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/fiscal_printer_hasar.h"
#include "platform/data/json_class.h"

namespace {

using kvr::FiscalPrinterHasar;

class ScriptedLibrary : public kvr::HasarLibrary {
 public:
  explicit ScriptedLibrary(std::vector<std::string> answers) : answers_(std::move(answers)) {}

  std::string Call(std::string_view, std::string_view) override {
    const std::size_t at = calls_ < answers_.size() ? calls_ : answers_.size() - 1;
    ++calls_;
    return answers_[at];
  }
  std::size_t calls() const { return calls_; }

 private:
  std::vector<std::string> answers_;
  std::size_t calls_ = 0;
};

// A record with a repeated field, the shape of the Epson parameter records.
class SmallRecord : public kvr::JsonRecord {
 public:
  std::size_t FieldCount() const override { return 3; }
  std::string_view FieldName(std::size_t field) const override {
    static constexpr std::array<std::string_view, 3> kNames = {"PRE:Fiscal", "Saldo", "Lista"};
    return kNames[field];
  }
  std::size_t FieldElements(std::size_t field) const override { return field == 2 ? 4 : 1; }
  void ClearFields() override { texts_.fill(std::string()); }
  void SetFieldText(std::size_t field, std::size_t element, std::string_view text) override {
    texts_[Slot(field, element)] = std::string(text);
  }
  std::string FieldText(std::size_t field, std::size_t element) const override {
    return texts_[Slot(field, element)];
  }

 private:
  static std::size_t Slot(std::size_t field, std::size_t element) {
    return field == 2 ? 2 + element : field;
  }
  std::array<std::string, 6> texts_;
};

// One command of each kind of answer processing.
constexpr std::array<std::string_view, 7> kCommands = {
    "ConsultarEstado",     "ConsultarSubTotal",
    "ConsultarFechaHora",  "ConsultarDatosInicializacion",
    "CerrarJornadaFiscal", "Cancelar",
    "ImprimirItem",
};

std::vector<std::string> SplitAnswers(std::string_view text) {
  std::vector<std::string> answers;
  for (;;) {
    const std::size_t at = text.find('\x1E');
    answers.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return answers;
    text.remove_prefix(at + 1);
  }
}

// The kit's compact form of `text`, which must read back as itself.
void CheckCompactForm(std::string_view text) {
  kvr::JSONClass json;
  json.ResetProperties();
  json.SetTagCase(2);
  if (!json.Parse(text)) {
    if (!json.SaveToString().empty()) std::abort();
    return;
  }
  const std::string compact = json.SaveToString();
  kvr::JSONClass again;
  if (compact.empty() || !again.Parse(compact) || again.SaveToString() != compact) std::abort();

  // First member by name at any depth, element by element; and a record filled and written out.
  for (std::string_view name : {"Fiscal", "Saldo", "Estado", ""}) {
    for (std::size_t i = 0; i <= 3; ++i) json.GetValueByName(name, i);
  }
  SmallRecord record;
  record.ClearFields();
  json.FillGroup(record, "Estado");
  json.FillGroup(record, "");
  kvr::JSONClass written;
  if (!written.Parse(json.SaveGroupToString(record))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t selector = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> answers = SplitAnswers(rest);

  CheckCompactForm(answers.front());
  // The transport asks this of every reply outside 2xx, printer bytes as they came.
  kvr::JSONClass::IsOneObjectUtf8(answers.front());

  ScriptedLibrary library(answers);
  FiscalPrinterHasar printer(library, [](std::chrono::milliseconds) {});
  const std::string params = "{\"Id\":1}";
  const std::string result =
      printer.Run(*kvr::FindHasarCommand(kCommands[selector % kCommands.size()]), params);
  if (!result.empty() && result.back() == ' ') std::abort();
  if (!result.empty()) {
    kvr::JSONClass check;
    if (!check.Parse(result) || check.SaveToString() != result) std::abort();
  }
  // The command, Cancelar's wait-state query, and the bounded polls.
  if (library.calls() > 2 + static_cast<std::size_t>(FiscalPrinterHasar::kPollLimit)) {
    std::abort();
  }
  // Processing the same answer again on a used object must hold as well.
  printer.ProcessAnswer(answers.back());
  return 0;
}
