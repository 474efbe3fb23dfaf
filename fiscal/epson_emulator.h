// The Epson fiscal library of this system: an emulated second-generation Epson fiscal printer
// inside the process, since no Epson transport exists on Linux. It finds each parameter by field
// name through the record's description, keeps a fiscal day, the open document with its type,
// items, payments and totals, and the document and Z numbers, and answers every command in the
// printer's answer format ("label,value" sections joined by "|": port status, fiscal status
// word, printer status word, return code, then the command's values). A command that is out of
// place gets a return code from the printer's table and changes nothing.
//
// What it received stays observable: the last commands in ReceivedCommands(), and, when a log
// file is named (the program names it from KVR_EPSON_LOG), one JSON line per command appended
// to it. Program thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fiscal/epson_library.h"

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

  // `log_file` empty: no log.
  explicit EpsonEmulator(std::string log_file = std::string());

  // The program's log file: what the environment variable KVR_EPSON_LOG names, empty when it
  // is unset.
  static std::string LogFileFromEnvironment();

  std::string SCC(std::string_view command, const EpsonRecord* record) override;

  const std::deque<ReceivedCommand>& ReceivedCommands() const { return received_; }

 private:
  class Parameters;
  struct Reply {
    std::string_view return_code;
    std::vector<std::pair<std::string, std::string>> values;
  };
  using Handler = Reply (EpsonEmulator::*)(const Parameters&);
  struct CommandRow {
    std::string_view name;
    Handler handler;
  };
  static const CommandRow kCommands[];

  struct Numbers {
    long requested = 0;  // the last number given to an opened document
    long approved = 0;
    long cancelled = 0;
  };

  std::string Answer(const Reply& reply) const;
  std::string FiscalWord() const;
  std::string PrinterWord() const;
  void Record(std::string_view command, const EpsonRecord* record, const std::string& answer);
  void AppendToLog(const ReceivedCommand& received) const;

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
  std::deque<ReceivedCommand> received_;

  // The port and the printer's state.
  std::uint8_t port_ = 0;
  std::int32_t baud_rate_ = 0;
  bool drawer_open_ = false;  // only in the answer to AbrirCajon
  bool day_open_ = false;
  long z_number_ = 0;
  long day_documents_ = 0;
  long long day_total_ = 0;    // hundredths
  long long time_offset_ = 0;  // seconds added to the machine's clock by SetFechaHora
  std::string standard_vat_rate_ = "21.00";
  std::string vat_responsibility_;
  std::map<long, std::string> header_, trailer_, establishment_;
  std::map<long, Numbers> numbers_;  // by document type
  std::string customer_;

  // The open document.
  bool open_ = false;
  long document_type_ = 0;
  long items_ = 0;
  long text_lines_ = 0;
  long long total_ = 0;  // hundredths
  long long vat_ = 0;
  long long paid_ = 0;

  // The last closed document, for InformacionUltimaRespuesta.
  long last_type_ = 0;
  long last_number_ = 0;
  long long last_total_ = 0;
  long long last_vat_ = 0;
  long long last_change_ = 0;
};

}  // namespace kvr
