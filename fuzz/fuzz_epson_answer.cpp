// An arbitrary Epson library answer through the printer object's answer parsing (which decodes
// both status words and the return code), and the decoder on its own for every decoding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fiscal/epson_status.h"
#include "fiscal/fiscal_printer_epson.h"
#include "fiscal/scripted_epson_library.h"
#include "spooler/epson_parameter_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static kvr::ScriptedEpsonLibrary library;
  static kvr::FiscalPrinterEpson printer(library);
  printer.ProcessAnswer(text);
  // The same answer as the library's reply to commands that read further sections.
  library.calls.clear();
  library.answers = {text, text, text};
  static const kvr::EpsonRecord close(kvr::CERRARDOCUMENTOTIQUEG);
  printer.CerrarDocumento(close);
  printer.Informacion(83, "Informacion", 1);
  for (const char* name : {"Printer", "Fiscal", "ReturnCode"}) kvr::DecodeStatus(text, name);
  return 0;
}
