#include "fiscal/fiscal_printer_hasar.h"

#include <thread>
#include <utility>

#include "platform/data/text.h"

namespace kvr {

namespace {

// The working record of LoadStatus and the object field each member is copied to.
struct RCESTADOGroup {
  CString<255> ESTADOINTERNO, COMPROBANTEENCURSO, CODIGOCOMPROBANTE, NUMEROULTIMOCOMPROBANTE,
      CANTIDADEMITIDOS, CANTIDADCANCELADOS, NUMEROCOMPROBANTE, CANTIDADDEPAGINAS, INDICEAUDITORIA,
      CANTIDADIVAS;
};

struct StatusMember {
  std::string_view json_name;
  CString<255> RCESTADOGroup::*field;
  CString<255> FiscalPrinterHasar::*object_field;
};

constexpr std::array<StatusMember, 10> kRCESTADOGMembers = {{
    {"EstadoInterno", &RCESTADOGroup::ESTADOINTERNO, &FiscalPrinterHasar::ESTADOINTERNO},
    {"ComprobanteEnCurso", &RCESTADOGroup::COMPROBANTEENCURSO,
     &FiscalPrinterHasar::COMPROBANTEENCURSO},
    {"CodigoComprobante", &RCESTADOGroup::CODIGOCOMPROBANTE,
     &FiscalPrinterHasar::CODIGOCOMPROBANTE},
    {"NumeroUltimoComprobante", &RCESTADOGroup::NUMEROULTIMOCOMPROBANTE,
     &FiscalPrinterHasar::NUMEROULTIMOCOMPROBANTE},
    {"CantidadEmitidos", &RCESTADOGroup::CANTIDADEMITIDOS, &FiscalPrinterHasar::CANTIDADEMITIDOS},
    {"CantidadCancelados", &RCESTADOGroup::CANTIDADCANCELADOS,
     &FiscalPrinterHasar::CANTIDADCANCELADOS},
    {"NumeroComprobante", &RCESTADOGroup::NUMEROCOMPROBANTE,
     &FiscalPrinterHasar::NUMEROCOMPROBANTE},
    {"CantidadDePaginas", &RCESTADOGroup::CANTIDADDEPAGINAS,
     &FiscalPrinterHasar::CANTIDADDEPAGINAS},
    {"IndiceAuditoria", &RCESTADOGroup::INDICEAUDITORIA, &FiscalPrinterHasar::INDICEAUDITORIA},
    {"CantidadIVAs", &RCESTADOGroup::CANTIDADIVAS, &FiscalPrinterHasar::CANTIDADIVAS},
}};

// The working record of LoadCierreZ, copied member by member to the object's Z-report fields.
struct RCJORNADAFISCALGroup {
  CString<255> REPORTE, NUMERO, FECHA, DF_TOTAL, DF_TOTALGRAVADO, DF_TOTALNOGRAVADO, DF_TOTALEXENTO,
      DF_TOTALIVA, DF_CANTIDADEMITIDOS, DF_CANTIDADCANCELADOS, NC_TOTAL, NC_TOTALGRAVADO,
      NC_TOTALNOGRAVADO, NC_TOTALEXENTO, NC_TOTALIVA, NC_TOTALTRIBUTOS, NC_CANTIDADEMITIDOS,
      NC_CANTIDADCANCELADOS, DNFH_TOTAL, DNFH_CANTIDADEMITIDO;
};

struct CierreZMember {
  std::string_view json_name;
  CString<255> RCJORNADAFISCALGroup::*field;
  CString<255> FiscalPrinterHasar::*object_field;
};

using Z = RCJORNADAFISCALGroup;
using P = FiscalPrinterHasar;
constexpr std::array<CierreZMember, 20> kRCJORNADAFISCALGMembers = {{
    {"Reporte", &Z::REPORTE, &P::REPORTE},
    {"Numero", &Z::NUMERO, &P::NUMERO},
    {"Fecha", &Z::FECHA, &P::FECHA},
    {"DF_Total", &Z::DF_TOTAL, &P::DF_TOTAL},
    {"DF_TotalGravado", &Z::DF_TOTALGRAVADO, &P::DF_TOTALGRAVADO},
    {"DF_TotalNoGravado", &Z::DF_TOTALNOGRAVADO, &P::DF_TOTALNOGRAVADO},
    {"DF_TotalExento", &Z::DF_TOTALEXENTO, &P::DF_TOTALEXENTO},
    {"DF_TotalIVA", &Z::DF_TOTALIVA, &P::DF_TOTALIVA},
    {"DF_CantidadEmitidos", &Z::DF_CANTIDADEMITIDOS, &P::DF_CANTIDADEMITIDOS},
    {"DF_CantidadCancelados", &Z::DF_CANTIDADCANCELADOS, &P::DF_CANTIDADCANCELADOS},
    {"NC_Total", &Z::NC_TOTAL, &P::NC_TOTAL},
    {"NC_TotalGravado", &Z::NC_TOTALGRAVADO, &P::NC_TOTALGRAVADO},
    {"NC_TotalNoGravado", &Z::NC_TOTALNOGRAVADO, &P::NC_TOTALNOGRAVADO},
    {"NC_TotalExento", &Z::NC_TOTALEXENTO, &P::NC_TOTALEXENTO},
    {"NC_TotalIVA", &Z::NC_TOTALIVA, &P::NC_TOTALIVA},
    {"NC_TotalTributos", &Z::NC_TOTALTRIBUTOS, &P::NC_TOTALTRIBUTOS},
    {"NC_CantidadEmitidos", &Z::NC_CANTIDADEMITIDOS, &P::NC_CANTIDADEMITIDOS},
    {"NC_CantidadCancelados", &Z::NC_CANTIDADCANCELADOS, &P::NC_CANTIDADCANCELADOS},
    {"DNFH_Total", &Z::DNFH_TOTAL, &P::DNFH_TOTAL},
    {"DNFH_CantidadEmitido", &Z::DNFH_CANTIDADEMITIDO, &P::DNFH_CANTIDADEMITIDO},
}};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string AnswerFileName(std::string_view command) {
  return "R" + std::string(command) + ".Json";
}

// A fresh kit for each use, with the settings the answers are read with.
void ResetKit(JSONClass& json) {
  json.ResetProperties();
  json.SetTagCase(2);
}

constexpr std::string_view kBusyMarker = "\"ControladorOcupado\"";
constexpr std::size_t kBusyMarkerWithin = 25;

}  // namespace

FiscalPrinterHasar::FiscalPrinterHasar(HasarLibrary& library, Sleeper sleep)
    : library_(library), sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  Construct();
}

FiscalPrinterHasar::~FiscalPrinterHasar() { Destruct(); }

void FiscalPrinterHasar::Construct() { RESULT = std::make_unique<std::string>(); }

void FiscalPrinterHasar::Destruct() { RESULT.reset(); }

void FiscalPrinterHasar::SetResult(std::string_view text) {
  if (!RESULT) Construct();
  RESULT->assign(text);
}

std::string FiscalPrinterHasar::ResultText() const { return RESULT ? *RESULT : std::string(); }

void FiscalPrinterHasar::SendAndProcess(std::string_view name, std::string_view params) {
  SetResult(library_.Call(name, params));
  COMANDO = name;
  SetResult(TrimRight(ProcessAnswer(ResultText())));
}

std::string FiscalPrinterHasar::Command(std::string_view name, std::string_view params) {
  SendAndProcess(name, params);
  return ResultText();
}

std::string FiscalPrinterHasar::AbrirCajonDinero() { return Command("AbrirCajonDinero", ""); }
std::string FiscalPrinterHasar::AbrirDocumento(std::string_view params) {
  return Command("AbrirDocumento", params);
}
std::string FiscalPrinterHasar::Cancelar() {
  // The wait-state query goes first; its answer is kept but never processed.
  SetResult(library_.Call("ConsultarEstadoEspera", ""));
  return Command("Cancelar", "");
}
std::string FiscalPrinterHasar::CargarBeneficiario(std::string_view params) {
  return Command("CargarBeneficiario", params);
}
std::string FiscalPrinterHasar::CargarDatosCliente(std::string_view params) {
  return Command("CargarDatosCliente", params);
}
std::string FiscalPrinterHasar::CargarDocumentoAsociado(std::string_view params) {
  return Command("CargarDocumentoAsociado", params);
}
std::string FiscalPrinterHasar::CargarTransportista(std::string_view params) {
  return Command("CargarTransportista", params);
}
std::string FiscalPrinterHasar::CerrarDocumento(std::string_view params) {
  return Command("CerrarDocumento", params);
}
std::string FiscalPrinterHasar::CerrarJornadaFiscal(std::string_view params) {
  SendAndProcess("CerrarJornadaFiscal", params);
  LoadCierreZ(ResultText());
  return ResultText();
}
std::string FiscalPrinterHasar::ConfigurarFechaHora(std::string_view params) {
  return Command("ConfigurarFechaHora", params);
}
std::string FiscalPrinterHasar::ConfigurarImpresoraFiscal(std::string_view params) {
  return Command("ConfigurarImpresoraFiscal", params);
}
std::string FiscalPrinterHasar::ConfigurarZona(std::string_view params) {
  return Command("ConfigurarZona", params);
}

// The three group commands read their group under their own name, also after a busy wait:
// the awaited answer carries this command's member, and reading it under the poll's name would
// leave the previous answer's values in the group as if they were this one's.
std::string FiscalPrinterHasar::ConsultarDatosInicializacion() {
  SendAndProcess("ConsultarDatosInicializacion", "");
  HasarRecord group(RCDATOSINICIALIZACIONG, kRCDATOSINICIALIZACIONGMembers);
  LoadAnswerGroup(group, ResultText(), "ConsultarDatosInicializacion");
  return ResultText();
}
std::string FiscalPrinterHasar::ConsultarEstado(std::string_view params) {
  return Command("ConsultarEstado", TrimRight(params));
}
std::string FiscalPrinterHasar::ConsultarEstadoEspera() {
  return Command("ConsultarEstadoEspera", "");
}
std::string FiscalPrinterHasar::ConsultarFechaHora() {
  SendAndProcess("ConsultarFechaHora", "");
  HasarRecord group(RCFECHAHORAG, kRCFECHAHORAGMembers);
  LoadAnswerGroup(group, ResultText(), "ConsultarFechaHora");
  return ResultText();
}
std::string FiscalPrinterHasar::ConsultarSubTotal(std::string_view params) {
  SendAndProcess("ConsultarSubTotal", params);
  HasarRecord group(RCSUBTOTALG, kRCSUBTOTALGMembers);
  LoadAnswerGroup(group, ResultText(), "ConsultarSubTotal");
  return ResultText();
}
std::string FiscalPrinterHasar::ConsultarUltimoError() {
  return Command("ConsultarUltimoError", "");
}
std::string FiscalPrinterHasar::ConsultarVersion() { return Command("ConsultarVersion", ""); }
std::string FiscalPrinterHasar::CopiarComprobante(std::string_view params) {
  return Command("CopiarComprobante", params);
}
std::string FiscalPrinterHasar::DescargarCTD(std::string_view params) {
  return Command("DescargarCTD", params);
}
std::string FiscalPrinterHasar::ImprimirAjuste(std::string_view params) {
  return Command("ImprimirAjuste", params);
}
std::string FiscalPrinterHasar::ImprimirDescuentoItem(std::string_view params) {
  return Command("ImprimirDescuentoItem", params);
}
std::string FiscalPrinterHasar::ImprimirItem(std::string_view params) {
  return Command("ImprimirItem", params);
}
std::string FiscalPrinterHasar::ImprimirOtrosTributos(std::string_view params) {
  return Command("ImprimirOtrosTributos", params);
}
std::string FiscalPrinterHasar::ImprimirPago(std::string_view params) {
  return Command("ImprimirPago", params);
}
std::string FiscalPrinterHasar::ImprimirTextoFiscal(std::string_view params) {
  return Command("ImprimirTextoFiscal", params);
}
std::string FiscalPrinterHasar::ImprimirTextoGenerico(std::string_view params) {
  return Command("ImprimirTextoGenerico", params);
}
std::string FiscalPrinterHasar::PedirReimpresion() { return Command("PedirReimpresion", ""); }
std::string FiscalPrinterHasar::ReportarZetasPorFecha(std::string_view params) {
  return Command("ReportarZetasPorFecha", params);
}
std::string FiscalPrinterHasar::ReportarZetasPorNumeroZeta(std::string_view params) {
  return Command("ReportarZetasPorNumeroZeta", params);
}

std::string FiscalPrinterHasar::ProcessAnswer(std::string answer) {
  std::string text = TrimRight(answer);
  if (Contains(text, "ErrorTrap")) {
    // A library error: labelled values, each ended by "|".
    ERRORCODE = Between(text, "Error Code:", "|");
    ERRORMESSAGE = Between(text, "Error Message:", "|");
    ERRORPASSEDMESSAGE = Between(text, "Passed Message:", "|");
    ERRORURL = Between(text, "URL:", "|");
    ERRORHOST = Between(text, "Host:", "|");
    ERRORCOMMAND = Between(text, "Command", "|");
    ERRORCAUSE.Clear();
  } else if (Contains(text, "\"message\":")) {
    // A printer error: raw stretches of its JSON, quotes included, cut at the next comma.
    ERRORCODE = Between(text, "\"status\":", ",");
    ERRORMESSAGE = Between(text, "\"message\":", ",");
    ERRORPASSEDMESSAGE = Between(text, "\"error\":", ",");
    ERRORCAUSE = Between(text, "\"cause\": [{", "}]");
    ERRORURL.Clear();
    ERRORHOST.Clear();
    ERRORCOMMAND.Clear();
  } else {
    ERRORCODE.Clear();
    ERRORMESSAGE.Clear();
    ERRORPASSEDMESSAGE.Clear();
    ERRORURL.Clear();
    ERRORHOST.Clear();
    ERRORCOMMAND.Clear();
    ERRORCAUSE.Clear();
  }
  text = TrimRight(LoadStatus(text, COMANDO.Value()));
  // COMANDO is read again: LoadStatus leaves it alone, but the reading must see it as it is now.
  text = TrimRight(WaitWhileBusy(text, COMANDO.Value()));
  return text;
}

std::string FiscalPrinterHasar::LoadStatus(std::string answer, std::string command) {
  command = TrimRight(command);
  const std::string text = TrimRight(answer);
  RCESTADOGroup status;
  HasarRecord record(status, kRCESTADOGMembers);
  JSONClass json;
  ResetKit(json);
  json.LoadGroup(record, text, command);
  json.SaveToFile(AnswerFileName(command));  // an answer file that cannot be written is skipped
  std::string compact = json.SaveToString();
  // Looked up in the whole document, and rewritten (emptied where missing) at every answer.
  for (std::size_t i = 0; i < kTableSize; ++i) {
    ESTADOAUXILIAR[i] = json.GetValueByName("EstadoAuxiliar", i + 1);
  }
  for (std::size_t i = 0; i < kTableSize; ++i) {
    IMPRESORA[i] = json.GetValueByName("Impresora", i + 1);
  }
  for (std::size_t i = 0; i < kTableSize; ++i) FISCAL[i] = json.GetValueByName("Fiscal", i + 1);
  for (const auto& member : kRCESTADOGMembers)
    this->*member.object_field = (status.*member.field).Value();
  SALDO = json.GetValueByName("Saldo", 1);
  return compact;
}

std::string FiscalPrinterHasar::WaitWhileBusy(std::string answer, std::string command) {
  command = TrimRight(command);
  std::string text = TrimRight(answer);
  if (!Contains(std::string_view(text).substr(0, kBusyMarkerWithin), kBusyMarker)) return text;

  // The poll limit counts every poll from the start of the outermost wait, nested ones included.
  if (wait_depth_ == 0) polls_made_ = 0;
  struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(wait_depth_);

  while (polls_made_ < kPollLimit) {
    sleep_(kPollInterval);
    ++polls_made_;
    text = TrimRight(ConsultarEstadoEspera());
    // The awaited answer begins with the command's own member: {"Command":...
    if (text.size() >= 2 + command.size() && text.compare(2, command.size(), command) == 0) {
      LoadStatus(text, command);
      return text;
    }
    if (Between(text, "\"Fiscal\":[", "],").empty()) return text;
  }
  return text;
}

void FiscalPrinterHasar::LoadAnswerGroup(JsonRecord& group, std::string answer,
                                         std::string command) {
  command = TrimRight(command);
  const std::string text = TrimRight(answer);
  JSONClass json;
  ResetKit(json);
  json.LoadGroup(group, text, command);  // changes the group only when the member is there
  json.SaveToFile(AnswerFileName(command));
}

void FiscalPrinterHasar::LoadCierreZ(std::string answer) {
  const std::string text = TrimRight(answer);
  RCJORNADAFISCALGroup report;
  HasarRecord record(report, kRCJORNADAFISCALGMembers);
  JSONClass json;
  ResetKit(json);
  json.LoadGroup(record, text, "CerrarJornadaFiscal");
  json.SaveToFile("RCerrarJornadaFiscalT.Json");
  for (const auto& member : kRCJORNADAFISCALGMembers) {
    this->*member.object_field = (report.*member.field).Value();
  }
}

}  // namespace kvr
