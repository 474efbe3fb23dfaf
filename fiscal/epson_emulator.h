// The Epson fiscal library of this system: an emulated second-generation Epson fiscal printer
// inside the process, since no Epson transport exists on Linux. It finds each parameter by field
// name through the record's description, keeps a fiscal day, the open document with its type,
// items, payments and totals, and the document and Z numbers, and answers every command in the
// printer's answer format ("label,value" sections joined by "|": port status, fiscal status
// word, printer status word, return code, then the command's values). A command that is out of
// place gets a return code from the printer's table and changes nothing.
// "InformacionUltimaRespuesta" answers about the last command that was not an information command:
// its return code, and the closed document's values when that command closed one. Its clock is the
// machine's local time (TZ honoured) plus the offset that "SetFechaHora" sets.
//
// Like a printer's fiscal memory, the day, the numbers and the open document outlive the
// process when a state file is named: it is read at construction (a missing one is a new
// printer) and again before each command, as another spooler on the folder may have worked the
// printer meanwhile, and replaced after every command that changed them, before the command is
// answered.
// A change that cannot be written is undone and refused with 308, "Falla en la memoria fiscal";
// a file that cannot be used (not a regular file, too large, a check that does not match, a
// line that does not parse) is never written over, and every command that would change the
// printer is refused with 308 until the file is moved away.
//
// What it received stays observable: the last commands in ReceivedCommands(), and, when a log
// file is named (the program names it from KVR_EPSON_LOG), one JSON line per command appended
// to it. Program thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fiscal/epson_commands.h"
#include "fiscal/epson_emulator_state.h"
#include "fiscal/epson_library.h"
#include "fiscal/epson_return_codes.h"

namespace kvr {

class EpsonEmulator : public EpsonLibrary {
 public:
  // How many received commands ReceivedCommands() keeps.
  static constexpr std::size_t kKeptCommands = 100;
  // Lines each of the header, the trailer and the establishment data hold.
  static constexpr long kTextLines = 10;

  struct ReceivedCommand {
    std::string command;  // without its trailing spaces
    std::size_t size = 0;
    // Each field's value as the printer reads it, trailing spaces removed; a repeated field
    // gives one entry per element, named "NAME(i)".
    std::vector<std::pair<std::string, std::string>> fields;
    std::string answer;
  };

  // The program's state file, in the working folder.
  static constexpr const char* kStateFile = "EpsonPrinter.state";

  // `log_file` empty: no log; `state_file` empty: the printer forgets when it is destroyed.
  explicit EpsonEmulator(std::string log_file = std::string(),
                         std::string state_file = std::string());

  // The program's log file: what the environment variable KVR_EPSON_LOG names, empty when it
  // is unset.
  static std::string LogFileFromEnvironment();

  std::string SCC(std::string_view command, const EpsonRecord* record) override;
  long OpenDocumentType() override;

  const std::deque<ReceivedCommand>& ReceivedCommands() const { return received_; }

 private:
  class Parameters;
  struct Reply {
    std::string_view return_code;
    std::vector<std::pair<std::string, std::string>> values;
    bool closed = false;  // a document was closed: last_closed_ holds it
  };
  using Handler = Reply (EpsonEmulator::*)(const Parameters&);
  // The handler of each command of kEpsonCommands.
  struct CommandRow {
    const EpsonCommand* command;
    Handler handler;
  };
  static const CommandRow kCommands[];

  // The document a close ended, as InformacionUltimaRespuesta reports it.
  struct Closed {
    long type = 0;
    long number = 0;
    long long total = 0;  // hundredths
    long long vat = 0;
    long long change = 0;
  };

  std::string Answer(const Reply& reply) const;
  std::string FiscalWord() const;
  std::string PrinterWord() const;
  void Record(std::string_view command, const EpsonRecord* record, const std::string& answer);
  void AppendToLog(const ReceivedCommand& received) const;
  // Reads the memory, at the start and again before each command: a missing file is a new
  // printer at the start, and one that goes meanwhile is written again at the next change; one
  // that cannot be used leaves damage_ set until it can.
  void LoadState();
  // Puts a changed state on the disk; false when it cannot, with what to trace in `why` (empty
  // when that was said already).
  bool Keep(std::string& why);
  // Runs a command that may change the printer, and undoes and refuses a change not kept.
  Reply Change(const CommandRow& row, const Parameters& p);

  Reply SetPort(const Parameters& p);
  Reply AbrirDocumento(const Parameters& p);
  Reply CargarDatosCliente(const Parameters& p);
  Reply ImprimirItem(const Parameters& p);
  Reply ImprimirVariasLineas(const Parameters& p);
  Reply ImprimirSubTotal(const Parameters& p);
  Reply ImprimirDescuento(const Parameters& p);
  Reply ImprimirOtrosTributos(const Parameters& p);
  Reply ImprimirPago(const Parameters& p);
  Reply CerrarDocumento(const Parameters& p);
  Reply Cancelar(const Parameters& p);
  Reply CerrarJornadaFiscal(const Parameters& p);
  Reply Informacion(const Parameters& p);
  Reply InformacionUltimaRespuesta(const Parameters& p);
  Reply GetEncabezado(const Parameters& p);
  Reply SetEncabezado(const Parameters& p);
  Reply GetCola(const Parameters& p);
  Reply SetCola(const Parameters& p);
  Reply GetEstablecimiento(const Parameters& p);
  Reply SetEstablecimiento(const Parameters& p);
  Reply GetFechaHora(const Parameters& p);
  Reply SetFechaHora(const Parameters& p);
  Reply SetTasaIVAEstandar(const Parameters& p);
  Reply SetResponsabilidadIVA(const Parameters& p);
  Reply AvancePapel(const Parameters& p);
  Reply AbrirCajon(const Parameters& p);
  Reply TiqueTecnico(const Parameters& p);
  Reply AuditoriaFecha(const Parameters& p);
  Reply DescargarReporte(const Parameters& p);
  Reply EmitirDuplicado(const Parameters& p);
  Reply Plain(const Parameters& p);
  Reply ObtenerID(const Parameters& p);
  Reply InformacionEquipo(const Parameters& p);
  Reply InformacionCertificados(const Parameters& p);
  Reply InformacionMemoria(const Parameters& p);
  Reply GetFiscalizacion(const Parameters& p);
  Reply GetSerializacion(const Parameters& p);

  Reply TextLine(std::map<long, std::string>& lines, const Parameters& p, bool set);
  bool IsFiscalDocument() const;

  std::string log_file_;
  std::string state_file_;
  std::string saved_state_;    // the text the state file holds
  bool save_failing_ = false;  // reported once until a save succeeds again
  std::string damage_;         // why the state file cannot be used; empty when it can
  bool damage_reported_ = false;
  std::deque<ReceivedCommand> received_;

  // The port and the printer's state.
  std::uint8_t port_ = 0;
  std::int32_t baud_rate_ = 0;
  bool drawer_open_ = false;  // only in the answer to AbrirCajon
  EpsonEmulatorState state_;
  long long time_offset_ = 0;  // seconds added to the machine's clock by SetFechaHora
  std::string standard_vat_rate_ = "21.00";
  std::string vat_responsibility_;
  std::map<long, std::string> header_, trailer_, establishment_;
  std::string customer_;

  // The answer about the last command that was not an information command.
  std::string last_code_{epson_return::kSuccess};
  std::optional<Closed> last_closed_;
};

}  // namespace kvr
