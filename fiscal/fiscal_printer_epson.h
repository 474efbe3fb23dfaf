// FiscalPrinterEpson: the controller of the Epson fiscal printer. One command method per printer
// command; each sends its command and record through the library's SCC, parses the answer into
// the error, status and document fields below and returns the answer without its trailing
// spaces. The fields keep their values between calls, which is what later read-back requests
// copy. The program has one long-lived instance; it borrows its library, which must outlive it.
// Program thread only: calls must not overlap (COMANDO drives the parsing of the next answer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fiscal/epson_library.h"
#include "fiscal/epson_record.h"
#include "platform/data/fixed_string.h"

namespace kvr {

class FiscalPrinterEpson {
 public:
  // Construct: every text empty, PORT 0, RESULT holding no text.
  explicit FiscalPrinterEpson(EpsonLibrary& library);
  FiscalPrinterEpson(const FiscalPrinterEpson&) = delete;
  FiscalPrinterEpson& operator=(const FiscalPrinterEpson&) = delete;

  FixedString<255> ERRORCODE;
  FixedString<2048> ERRORMESSAGE;
  std::string RESULT;  // the last answer of a command
  std::uint8_t PORT = 0;
  CString<100> COMANDO;             // the command whose answer is parsed
  CString<255> COMPROBANTEENCURSO;  // document type of the document opened last
  CString<255> NUMEROCOMPROBANTE;
  CString<255> NUMEROCOMPROBANTEAPROBADO;
  CString<255> NUMEROULTIMOCOMPROBANTECANCELADO;
  CString<255> NUMEROULTIMOCOMPROBANTESOLICITADO;
  CString<255> NUMEROULTIMOCIERREZ;
  CString<255> MONTOTOTALTIQUE;
  CString<255> MONTOTOTALIVA;
  CString<255> VUELTOFINAL;
  CString<100> STATUSFISCAL;
  CString<100> STATUSFISCALCODE;
  CString<1024> STATUSFISCALMESSAGE;
  CString<100> PRINTERFISCAL;
  CString<100> PRINTERFISCALCODE;
  CString<1024> PRINTERFISCALMESSAGE;
  CString<100> RETURNCODE;
  CString<1024> RETURNCODEMESSAGE;

  // Command methods. A record argument is passed on as the caller gave it (where a command has
  // a DNFH and a TIQUE record, either); the command text stays the same.
  std::string EmitirDuplicado(const EpsonRecord& EMITIRDUPLICADOG);
  std::string SetEstablecimiento(const EpsonRecord& ESTABLECIMIENTOG);
  std::string GetEstablecimiento(const EpsonRecord& ESTABLECIMIENTOG);
  std::string ObtenerEstado();
  std::string InformacionCertificados();
  std::string InformacionEquipo();
  std::string ObtenerID();
  std::string AuditoriaFecha(const EpsonRecord& record);  // AUDITORIAFECHAG or AUDITORIAZETAG
  std::string GetFiscalizacion();
  std::string GetSerializacion();
  std::string GetEncabezado(std::int32_t line);
  std::string SetEncabezado(const EpsonRecord& SETENCABEZADOG);
  std::string AbrirCajon();
  std::string InformacionMemoria();
  std::string DescargarReporteFecha(const EpsonRecord& DESCARGARREPORTEFECHAG);
  std::string DescargarReportezeta(const EpsonRecord& DESCARGARREPORTEZETAG);
  std::string SetTasaIVAEstandar(const EpsonRecord& SETTASAIVAESTANDARG);
  std::string SetResponsabilidadIVA(const EpsonRecord& SETRESPONSABILIDADIVAG);
  // Sends "Informacion" when `use_default` is not 0, else `command` without its trailing
  // spaces; the name goes to the library padded with spaces to 255 characters.
  std::string Informacion(std::int32_t document_type, std::string_view command,
                          std::uint8_t use_default);
  // Sends "SetPort"; the answer stays in RESULT unparsed and no other field changes.
  void SetPort(std::uint8_t port, std::int32_t baud_rate);
  std::string AvancePapel(std::int32_t lines);
  std::string CortarPapel();
  std::string GetCola(std::int32_t line);
  std::string SetCola(const EpsonRecord& SETCOLAG);
  std::string GetFechaHora();
  std::string SetFechaHora(const EpsonRecord& SETFECHAHORAG);
  std::string TiqueTecnico();
  std::string ImprimirVariasLineas(const EpsonRecord& IMPRIMIRVARIASLINEASG);
  std::string ImprimirOtrosTributos(const EpsonRecord& IMPRIMIROTROSTRIBUTOSG);
  std::string ImprimirDescuento(const EpsonRecord& record);  // IMPRIMIRDESCUENTODNFHG or ...TIQUEG
  std::string ImprimirPago(const EpsonRecord& record);       // IMPRIMIRPAGODNFHG or ...TIQUEG
  std::string ImprimirSubTotal(const EpsonRecord& record);   // IMPRIMIRSUBTOTALDNFHG or ...TIQUEG
  // IMPRIMIRITEMDNFHG, IMPRIMIRITEMTIQUEG or IMPRIMIRTEXTOG.
  std::string ImprimirItem(const EpsonRecord& record);
  std::string CargarDatosCliente(const EpsonRecord& CARGARDATOSCLIENTEG);
  std::string Cancelar();
  // The report type padded with spaces or cut to 41 characters.
  std::string CerrarJornadaFiscal(std::string_view report_type);
  // Sends "CerrarDocumento", then "Informacion" and "InformacionUltimaRespuesta" for the
  // document type kept by AbrirDocumento, and returns the last answer.
  std::string CerrarDocumento(const EpsonRecord& record);  // CERRARDOCUMENTODNFHG or ...TIQUEG
  // Keeps the record's TIPODOCUMENTO in COMPROBANTEENCURSO before sending.
  std::string AbrirDocumento(const EpsonRecord& ABRIRDOCUMENTOG);

  // Answer parsing: fills ERRORCODE, ERRORMESSAGE, the status fields and, by command, the
  // document fields; each returns the answer without its trailing spaces.
  std::string ProcessAnswer(std::string_view answer);
  std::string ParseStatus(std::string_view answer, std::string_view command);
  std::string ParseAnswerFields(std::string_view answer, std::string_view command);

  // The status decoder; it uses nothing of the object.
  static std::string DecodeStatus(std::string_view value, std::string_view name);

 private:
  // One command: send, keep the answer, parse it, return it without trailing spaces.
  std::string Send(std::string_view command, const EpsonRecord* record);

  EpsonLibrary& library_;
};

}  // namespace kvr
