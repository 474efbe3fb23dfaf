// Peak resident memory of a Hasar busy wait whose answers are large and nest: the command's
// answer is busy, and so is every poll's, each about 1 MB, until the poll limit or, in the second
// run, until the awaited answer comes. A scripted library answers at once and the pauses do not
// wait, so the run measures the answer processing alone.
//
// Linux only: the peak is VmHWM of /proc/self/status, reset before each run through
// /proc/self/clear_refs. The answer files land in a scratch folder.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fiscal/fiscal_printer_hasar.h"
#include "spooler/dispatch_hasar_method.h"

namespace {

long StatusKb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string Padded(std::string head, std::size_t bytes) {
  head += ",\"Relleno\":\"";
  head += std::string(bytes, 'x');
  head += "\"}}";
  return head;
}

// Busy answers for `busy_polls` polls (the command's own answer is busy too), then the awaited one.
class NestedBusyLibrary : public kvr::HasarLibrary {
 public:
  NestedBusyLibrary(std::size_t bytes, int busy_polls)
      : busy_(Padded("{\"ControladorOcupado\":{\"Fiscal\":[\"Ocupada\"]", bytes)),
        awaited_(Padded("{\"ConsultarVersion\":{\"Fiscal\":[]", bytes)),
        busy_polls_(busy_polls) {}

  std::string Call(std::string_view name, std::string_view) override {
    if (name != "ConsultarEstadoEspera") return busy_;
    ++polls_;
    return polls_ <= busy_polls_ ? busy_ : awaited_;
  }
  int polls() const { return polls_; }

 private:
  std::string busy_, awaited_;
  int busy_polls_;
  int polls_ = 0;
};

void Run(const char* what, std::size_t bytes, int busy_polls) {
  NestedBusyLibrary library(bytes, busy_polls);
  kvr::FiscalPrinterHasar printer(library, [](std::chrono::milliseconds) {});
  std::optional<std::string> answer;
  kvr::DispatchHasarMethod(printer, "CONSULTARVERSION", "", answer);  // warm-up
  answer.reset();
  NestedBusyLibrary measured(bytes, busy_polls);
  kvr::FiscalPrinterHasar fresh(measured, [](std::chrono::milliseconds) {});
  ResetPeak();
  const long before = StatusKb("VmRSS:");
  const auto started = std::chrono::steady_clock::now();
  kvr::DispatchHasarMethod(fresh, "CONSULTARVERSION", "", answer);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long peak = StatusKb("VmHWM:");
  const double answer_mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  const double growth_mb = static_cast<double>(peak - before) / 1024.0;
  std::printf(
      "%-34s answer %.1f MB, %3d polls: resident %6.1f MB before, peak %6.1f MB "
      "(+%.1f MB = %.1f answers), %.2f s\n",
      what, answer_mb, measured.polls(), static_cast<double>(before) / 1024.0,
      static_cast<double>(peak) / 1024.0, growth_mb, growth_mb / answer_mb, seconds);
}

}  // namespace

int main() {
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("hasar_busy_memory_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  const std::size_t mb = 1024 * 1024;
  Run("busy to the poll limit, nested", mb, kvr::FiscalPrinterHasar::kPollLimit);
  Run("busy 100 polls nested, then answer", mb, 100);
  Run("busy to the poll limit, 4 MB", 4 * mb, kvr::FiscalPrinterHasar::kPollLimit);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(scratch);
  return 0;
}
