// What the Epson printer's memory costs a command: its text with its check written and read
// back, one replacement of the state file on its own, and a priced item with and without the
// memory. The files go to a fresh folder in the
// temporary directory, which should be on the disk the working folder is on.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fiscal/epson_emulator.h"
#include "fiscal/epson_emulator_state.h"
#include "fiscal/fiscal_printer_epson.h"
#include "platform/data/regular_file.h"

namespace {

constexpr kvr::EpsonField kOpenFields[] = {kvr::StringField("TIPODOCUMENTO")};
constexpr kvr::EpsonRecordLayout kOpen{"ABRIR", kOpenFields};
constexpr kvr::EpsonField kItemFields[] = {kvr::StringField("CANTIDAD"),
                                           kvr::StringField("PRECIOUNITARIO")};
constexpr kvr::EpsonRecordLayout kItem{"ITEM", kItemFields};

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvr-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A day with a few document types in use and a ticket open: the usual size of the file.
std::string TypicalState() {
  kvr::EpsonEmulatorState state;
  state.z_number = 1234;
  state.day_open = true;
  state.day_documents = 321;
  state.day_total = 12'345'678;
  state.numbers[83] = {45'678, 45'600, 78};
  state.numbers[81] = {1'234, 1'230, 4};
  state.numbers[901] = {99, 99, 0};
  state.open = true;
  state.document_type = 83;
  state.items = 12;
  state.total = 123'456;
  state.vat = 21'426;
  return state.ToText();
}

// The memory's text as a change writes it, its CRC-32 check line included.
void BM_MemoryText(benchmark::State& bench) {
  kvr::EpsonEmulatorState state;
  std::string why;
  state = *kvr::EpsonEmulatorState::FromText(
      TypicalState(), [](long) { return true; }, why);
  for (auto _ : bench) benchmark::DoNotOptimize(state.ToText());
}
BENCHMARK(BM_MemoryText);

// The memory read back at start, its check tested first.
void BM_MemoryRead(benchmark::State& bench) {
  const std::string text = TypicalState();
  std::string why;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(kvr::EpsonEmulatorState::FromText(
        text, [](long) { return true; }, why));
  }
}
BENCHMARK(BM_MemoryRead);

void BM_ReplaceStateFile(benchmark::State& bench) {
  Folder folder;
  const std::string path = folder.File("EpsonPrinter.state");
  const std::string text = TypicalState();
  for (auto _ : bench) {
    const kvr::FileStatus replaced = kvr::ReplaceFile(path, text);
    if (!replaced.ok()) bench.SkipWithError(replaced.why().c_str());
  }
  bench.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(BM_ReplaceStateFile)->UseRealTime();

// A priced item: the state changes with each one, so each one replaces the file.
void Items(benchmark::State& bench, bool memory) {
  Folder folder;
  kvr::EpsonEmulator emulator("", memory ? folder.File("EpsonPrinter.state") : std::string());
  kvr::FiscalPrinterEpson printer(emulator);
  printer.SetPort(1, 9600);
  kvr::EpsonRecord open(kOpen);
  open.SetText("TIPODOCUMENTO", "83");
  printer.AbrirDocumento(open);
  kvr::EpsonRecord item(kItem);
  item.SetText("CANTIDAD", "1");
  item.SetText("PRECIOUNITARIO", "1.00");
  for (auto _ : bench)
    benchmark::DoNotOptimize(printer.Run(kvr::EpsonCommandNamed("ImprimirItem"), item));
  if (printer.RETURNCODE.Value() != "0") bench.SkipWithError("the item was refused");
}
void BM_ItemWithMemory(benchmark::State& bench) { Items(bench, true); }
void BM_ItemWithoutMemory(benchmark::State& bench) { Items(bench, false); }
BENCHMARK(BM_ItemWithMemory)->UseRealTime();
BENCHMARK(BM_ItemWithoutMemory)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
