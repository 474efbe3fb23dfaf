// FiscalPrinterHasar: the object through which the spooler drives a Hasar fiscal printer. One
// command method per printer command: it sends the command through the Hasar library, turns
// the answer into the error, status, table, Z-report and group fields, and returns the answer
// in the JSON kit's compact form (empty when the answer holds no JSON document). The fields
// keep their values from request to request until a later answer overwrites them; the request
// mapping reads them back.
//
// The answers are also written as "R<command>.Json" files into the working directory. The
// library is borrowed (the real one or a scripted fake); the pause between busy polls and the
// clock of the wait's bound are injectable so tests do not wait. One instance for the whole run,
// program thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "fiscal/hasar_commands.h"
#include "fiscal/hasar_library.h"
#include "platform/data/fixed_string.h"
#include "platform/data/json_class.h"

namespace kvr {

// One member of a record that the JSON kit fills by name: the member's own name, its JSON member
// name and where it lives in the record.
template <class Record, class Field>
struct HasarRecordMember {
  std::string_view member;
  std::string_view json_name;
  Field Record::*field;
};

struct RCSUBTOTALGroup {
  FixedString<255> CANTIDADITEMS, SUBTOTAL, MONTOIVA, MONTOPAGADO, MONTOOTROSTRIBUTOS,
      OPERACIONMONTO, MONTOIMPINTERNOS, MONTOBASE, AJUSTEREDONDEO;
};
struct RCFECHAHORAGroup {
  FixedString<255> FECHA, HORA;
};
struct RCDATOSINICIALIZACIONGroup {
  FixedString<255> CUIT, RAZONSOCIAL, REGISTRO, NUMEROPOS, FECHAINICIOACTIVIDADES, INGBRUTOS,
      RESPONSABILIDADIVA, FECHAINICIOACTIVIDADESCOMPLETA;
};

template <class Group>
using HasarGroupMember = HasarRecordMember<Group, FixedString<255>>;

// The groups' members in declaration order: each member's name (a read-back request names it
// after its group and a point) and the name the answer carries it under.
inline constexpr std::array<HasarGroupMember<RCSUBTOTALGroup>, 9> kRCSUBTOTALGMembers = {{
    {"CANTIDADITEMS", "CantidadItems", &RCSUBTOTALGroup::CANTIDADITEMS},
    {"SUBTOTAL", "Subtotal", &RCSUBTOTALGroup::SUBTOTAL},
    {"MONTOIVA", "MontoIVA", &RCSUBTOTALGroup::MONTOIVA},
    {"MONTOPAGADO", "MontoPagado", &RCSUBTOTALGroup::MONTOPAGADO},
    {"MONTOOTROSTRIBUTOS", "MontoOtrosTributos", &RCSUBTOTALGroup::MONTOOTROSTRIBUTOS},
    {"OPERACIONMONTO", "OperacionMonto", &RCSUBTOTALGroup::OPERACIONMONTO},
    {"MONTOIMPINTERNOS", "MontoImpInternos", &RCSUBTOTALGroup::MONTOIMPINTERNOS},
    {"MONTOBASE", "MontoBase", &RCSUBTOTALGroup::MONTOBASE},
    {"AJUSTEREDONDEO", "AjusteRedondeo", &RCSUBTOTALGroup::AJUSTEREDONDEO},
}};
inline constexpr std::array<HasarGroupMember<RCFECHAHORAGroup>, 2> kRCFECHAHORAGMembers = {{
    {"FECHA", "Fecha", &RCFECHAHORAGroup::FECHA},
    {"HORA", "Hora", &RCFECHAHORAGroup::HORA},
}};
inline constexpr std::array<HasarGroupMember<RCDATOSINICIALIZACIONGroup>, 8>
    kRCDATOSINICIALIZACIONGMembers = {{
        {"CUIT", "CUIT", &RCDATOSINICIALIZACIONGroup::CUIT},
        {"RAZONSOCIAL", "RazonSocial", &RCDATOSINICIALIZACIONGroup::RAZONSOCIAL},
        {"REGISTRO", "Registro", &RCDATOSINICIALIZACIONGroup::REGISTRO},
        {"NUMEROPOS", "NumeroPos", &RCDATOSINICIALIZACIONGroup::NUMEROPOS},
        {"FECHAINICIOACTIVIDADES", "FechaInicioActividades",
         &RCDATOSINICIALIZACIONGroup::FECHAINICIOACTIVIDADES},
        {"INGBRUTOS", "IngBrutos", &RCDATOSINICIALIZACIONGroup::INGBRUTOS},
        {"RESPONSABILIDADIVA", "ResponsabilidadIVA",
         &RCDATOSINICIALIZACIONGroup::RESPONSABILIDADIVA},
        {"FECHAINICIOACTIVIDADESCOMPLETA", "FechaInicioActividadesCompleta",
         &RCDATOSINICIALIZACIONGroup::FECHAINICIOACTIVIDADESCOMPLETA},
    }};

// A record seen by the JSON kit through its member table: any rows with a json_name and a
// pointer to the record's field.
template <class Record, class Rows>
class HasarRecord : public JsonRecord {
 public:
  HasarRecord(Record& record, const Rows& rows) : record_(record), rows_(rows) {}

  std::size_t FieldCount() const override { return rows_.size(); }
  std::string_view FieldName(std::size_t field) const override { return rows_[field].json_name; }
  void ClearFields() override {
    for (const auto& row : rows_) (record_.*row.field).Clear();
  }
  void SetFieldText(std::size_t field, std::size_t, std::string_view text) override {
    (record_.*rows_[field].field).Assign(text);
  }
  std::string FieldText(std::size_t field, std::size_t) const override {
    return (record_.*rows_[field].field).Value();
  }

 private:
  Record& record_;
  const Rows& rows_;
};

// The members' texts without trailing spaces, joined by commas: no quoting, no escaping.
template <class Group, std::size_t K>
std::string SerializeGroup(const Group& group,
                           const std::array<HasarGroupMember<Group>, K>& members) {
  std::string text;
  for (std::size_t i = 0; i < K; ++i) {
    if (i > 0) text += ',';
    text += (group.*members[i].field).Trimmed();
  }
  return text;
}

class FiscalPrinterHasar {
 public:
  // The busy wait. A busy printer is asked again after kPollInterval, at most kPollLimit times in
  // one wait, nested waits included: about two minutes of polling, as long as a Z report (the
  // closing of the fiscal day) can keep a printer busy. kWaitBound caps the whole wait in
  // wall-clock time, so that slow polls (each may take up to the exchange time-out) cannot
  // stretch 240 polls into hours; at three minutes it leaves a normal wait (240 pauses of 500 ms
  // and 240 answers of a few milliseconds) room to run to its poll limit. The bound is checked
  // before each poll, so a poll under way when it passes still ends its exchange.
  static constexpr std::chrono::milliseconds kPollInterval{500};
  static constexpr int kPollLimit = 240;
  static constexpr std::chrono::seconds kWaitBound{180};
  static constexpr std::size_t kTableSize = 16;

  // ERRORMESSAGE (and ERRORCOMMAND the command waited for) after a wait that ended on its bounds
  // or that a stop of the spooler cut short. The answer is then the last poll's, not the
  // command's, and its own error fields are empty: without these, nothing would tell the writer
  // that the command's answer never came.
  static constexpr std::string_view kStayedBusyMessage =
      "The printer stayed busy: the wait for its answer ran out";
  static constexpr std::string_view kStopMessage = HasarLibrary::kStopMessage;

  using Clock = std::chrono::steady_clock;
  // The pause between polls. The program's own returns early when a stop is pending (it watches
  // the runtime's signal descriptor); tests inject one that returns at once.
  using Sleeper = std::function<void(std::chrono::milliseconds)>;
  // The clock of the wait's bound (monotonic); tests inject one they move.
  using Now = std::function<Clock::time_point()>;

  explicit FiscalPrinterHasar(HasarLibrary& library, Sleeper sleep = nullptr, Now now = nullptr);
  ~FiscalPrinterHasar();
  FiscalPrinterHasar(const FiscalPrinterHasar&) = delete;
  FiscalPrinterHasar& operator=(const FiscalPrinterHasar&) = delete;

  // Creates and disposes the RESULT buffer; the constructor and destructor call them.
  void Construct();
  void Destruct();

  // The command method of one row of kHasarCommands (AbrirCajonDinero, ImprimirItem, ...): sends
  // the command with the parameter text as the row says, processes the answer, does the row's
  // extra work and returns the processed answer, which never ends in a space. An answer file
  // the command could not write adds "|<file> not written: <reason>" behind it.
  std::string Run(const HasarCommand& command, std::string_view params = {});

  // After Run: whether a stop cut the command method short while its command cannot have
  // changed the printer (a query, or a command whose request had not left), so that the request
  // may simply run again.
  bool RunAgain() const { return run_again_; }

  // The answer processing of one raw answer, after COMANDO has been set to its command's name.
  std::string ProcessAnswer(std::string answer);

  // RESULT: the last answer text.
  std::string ResultText() const;

  // The error fields of the last answer.
  FixedString<255> ERRORCODE;
  FixedString<2048> ERRORMESSAGE;
  FixedString<2048> ERRORPASSEDMESSAGE;
  FixedString<512> ERRORURL;
  FixedString<255> ERRORHOST;
  FixedString<512> ERRORCOMMAND;
  FixedString<2048> ERRORCAUSE;
  // The name of the last command whose answer was processed.
  CString<100> COMANDO;
  // The status values of the last answer.
  CString<255> ESTADOINTERNO, COMPROBANTEENCURSO, CODIGOCOMPROBANTE, NUMEROULTIMOCOMPROBANTE,
      CANTIDADEMITIDOS, CANTIDADCANCELADOS, NUMEROCOMPROBANTE, CANTIDADDEPAGINAS, INDICEAUDITORIA,
      CANTIDADIVAS;
  // Elements 1 to 16 of the state lists of the last answer, at [0] to [15].
  std::array<CString<255>, kTableSize> ESTADOAUXILIAR, IMPRESORA, FISCAL;
  // The Z report of the last CerrarJornadaFiscal.
  CString<255> REPORTE, NUMERO, FECHA, DF_TOTAL, DF_TOTALGRAVADO, DF_TOTALNOGRAVADO, DF_TOTALEXENTO,
      DF_TOTALIVA, DF_CANTIDADEMITIDOS, DF_CANTIDADCANCELADOS, NC_TOTAL, NC_TOTALGRAVADO,
      NC_TOTALNOGRAVADO, NC_TOTALEXENTO, NC_TOTALIVA, NC_TOTALTRIBUTOS, NC_CANTIDADEMITIDOS,
      NC_CANTIDADCANCELADOS, DNFH_TOTAL, DNFH_CANTIDADEMITIDO;
  // The balance value of the last answer.
  CString<255> SALDO;
  // The three answer groups.
  RCSUBTOTALGroup RCSUBTOTALG;
  RCFECHAHORAGroup RCFECHAHORAG;
  RCDATOSINICIALIZACIONGroup RCDATOSINICIALIZACIONG;

 private:
  // Sends the command, keeps its answer in RESULT and processes it there.
  void SendAndProcess(std::string_view name, std::string_view params);
  // The error fields, the status fields and tables and SALDO from one answer; returns its
  // compact form. A busy wait's poll is this without a wait of its own: the wait runs the
  // nesting itself.
  std::string ReadAnswer(std::string answer);
  std::string LoadStatus(std::string_view answer, std::string_view command);
  std::string WaitWhileBusy(std::string answer, std::string_view command);
  void LoadAnswerGroup(JsonRecord& group, std::string_view answer, std::string_view command);
  void LoadCierreZ(std::string_view answer);
  void WriteAnswerFile(const JSONClass& json, const std::string& file);
  // Sets ERRORMESSAGE and ERRORCOMMAND for a wait that did not get its answer.
  void WaitEndedWithout(std::string_view message, std::string_view command);

  HasarLibrary& library_;
  Sleeper sleep_;
  Now now_;
  std::unique_ptr<std::string> RESULT;
  // What the current command's answer says of the answer files it could not write.
  std::string unwritten_;
  // How a stop left the command's own call, whether one ended its busy wait without the answer,
  // and what the two make of the last Run.
  HasarLibrary::Stop command_stop_ = HasarLibrary::Stop::None;
  bool wait_stopped_ = false;
  bool run_again_ = false;
};

// The object's answer fields, each stated once: its name (the field's own, and the method of the
// request that reads it back), the JSON member the answer carries it under, and the field. The
// printer object fills them from the answers; the request mapping reads them back by name.
template <class Field>
using HasarAnswerField = HasarRecordMember<FiscalPrinterHasar, Field>;

// RCESTADOG: the ten status fields, from the command's member of every answer.
inline constexpr std::array<HasarAnswerField<CString<255>>, 10> kRCESTADOGMembers = {{
    {"ESTADOINTERNO", "EstadoInterno", &FiscalPrinterHasar::ESTADOINTERNO},
    {"COMPROBANTEENCURSO", "ComprobanteEnCurso", &FiscalPrinterHasar::COMPROBANTEENCURSO},
    {"CODIGOCOMPROBANTE", "CodigoComprobante", &FiscalPrinterHasar::CODIGOCOMPROBANTE},
    {"NUMEROULTIMOCOMPROBANTE", "NumeroUltimoComprobante",
     &FiscalPrinterHasar::NUMEROULTIMOCOMPROBANTE},
    {"CANTIDADEMITIDOS", "CantidadEmitidos", &FiscalPrinterHasar::CANTIDADEMITIDOS},
    {"CANTIDADCANCELADOS", "CantidadCancelados", &FiscalPrinterHasar::CANTIDADCANCELADOS},
    {"NUMEROCOMPROBANTE", "NumeroComprobante", &FiscalPrinterHasar::NUMEROCOMPROBANTE},
    {"CANTIDADDEPAGINAS", "CantidadDePaginas", &FiscalPrinterHasar::CANTIDADDEPAGINAS},
    {"INDICEAUDITORIA", "IndiceAuditoria", &FiscalPrinterHasar::INDICEAUDITORIA},
    {"CANTIDADIVAS", "CantidadIVAs", &FiscalPrinterHasar::CANTIDADIVAS},
}};

// RCJORNADAFISCALG: the twenty Z-report fields, from the member "CerrarJornadaFiscal". Its
// "FECHA" is the Z report's date, not the member FECHA of RCFECHAHORAG.
inline constexpr std::array<HasarAnswerField<CString<255>>, 20> kRCJORNADAFISCALGMembers = {{
    {"REPORTE", "Reporte", &FiscalPrinterHasar::REPORTE},
    {"NUMERO", "Numero", &FiscalPrinterHasar::NUMERO},
    {"FECHA", "Fecha", &FiscalPrinterHasar::FECHA},
    {"DF_TOTAL", "DF_Total", &FiscalPrinterHasar::DF_TOTAL},
    {"DF_TOTALGRAVADO", "DF_TotalGravado", &FiscalPrinterHasar::DF_TOTALGRAVADO},
    {"DF_TOTALNOGRAVADO", "DF_TotalNoGravado", &FiscalPrinterHasar::DF_TOTALNOGRAVADO},
    {"DF_TOTALEXENTO", "DF_TotalExento", &FiscalPrinterHasar::DF_TOTALEXENTO},
    {"DF_TOTALIVA", "DF_TotalIVA", &FiscalPrinterHasar::DF_TOTALIVA},
    {"DF_CANTIDADEMITIDOS", "DF_CantidadEmitidos", &FiscalPrinterHasar::DF_CANTIDADEMITIDOS},
    {"DF_CANTIDADCANCELADOS", "DF_CantidadCancelados", &FiscalPrinterHasar::DF_CANTIDADCANCELADOS},
    {"NC_TOTAL", "NC_Total", &FiscalPrinterHasar::NC_TOTAL},
    {"NC_TOTALGRAVADO", "NC_TotalGravado", &FiscalPrinterHasar::NC_TOTALGRAVADO},
    {"NC_TOTALNOGRAVADO", "NC_TotalNoGravado", &FiscalPrinterHasar::NC_TOTALNOGRAVADO},
    {"NC_TOTALEXENTO", "NC_TotalExento", &FiscalPrinterHasar::NC_TOTALEXENTO},
    {"NC_TOTALIVA", "NC_TotalIVA", &FiscalPrinterHasar::NC_TOTALIVA},
    {"NC_TOTALTRIBUTOS", "NC_TotalTributos", &FiscalPrinterHasar::NC_TOTALTRIBUTOS},
    {"NC_CANTIDADEMITIDOS", "NC_CantidadEmitidos", &FiscalPrinterHasar::NC_CANTIDADEMITIDOS},
    {"NC_CANTIDADCANCELADOS", "NC_CantidadCancelados", &FiscalPrinterHasar::NC_CANTIDADCANCELADOS},
    {"DNFH_TOTAL", "DNFH_Total", &FiscalPrinterHasar::DNFH_TOTAL},
    {"DNFH_CANTIDADEMITIDO", "DNFH_CantidadEmitido", &FiscalPrinterHasar::DNFH_CANTIDADEMITIDO},
}};

// Looked up in the whole answer, wherever they stand: the three state lists (elements 1 to 16)
// and the balance (element 1).
inline constexpr std::array<
    HasarAnswerField<std::array<CString<255>, FiscalPrinterHasar::kTableSize>>, 3>
    kHasarStateLists = {{
        {"ESTADOAUXILIAR", "EstadoAuxiliar", &FiscalPrinterHasar::ESTADOAUXILIAR},
        {"IMPRESORA", "Impresora", &FiscalPrinterHasar::IMPRESORA},
        {"FISCAL", "Fiscal", &FiscalPrinterHasar::FISCAL},
    }};
inline constexpr HasarAnswerField<CString<255>> kSALDO = {"SALDO", "Saldo",
                                                          &FiscalPrinterHasar::SALDO};

// One answer group: its name (read back whole, or one member as "NAME.MEMBER"), the kind of
// command whose answer fills it, where it lives, and its members.
template <class Group, std::size_t K>
struct HasarAnswerGroup {
  std::string_view name;
  HasarMember filled_by;
  Group FiscalPrinterHasar::*group;
  const std::array<HasarGroupMember<Group>, K>& members;
};
// clang before 17 cannot deduce an aggregate's template arguments; the fuzz build and
// clang-tidy use clang.
template <class Group, std::size_t K>
HasarAnswerGroup(std::string_view, HasarMember, Group FiscalPrinterHasar::*,
                 const std::array<HasarGroupMember<Group>, K>&) -> HasarAnswerGroup<Group, K>;

inline constexpr std::tuple kHasarAnswerGroups{
    HasarAnswerGroup{"RCSUBTOTALG", HasarMember::SubTotalGroup, &FiscalPrinterHasar::RCSUBTOTALG,
                     kRCSUBTOTALGMembers},
    HasarAnswerGroup{"RCFECHAHORAG", HasarMember::FechaHoraGroup, &FiscalPrinterHasar::RCFECHAHORAG,
                     kRCFECHAHORAGMembers},
    HasarAnswerGroup{"RCDATOSINICIALIZACIONG", HasarMember::DatosInicializacionGroup,
                     &FiscalPrinterHasar::RCDATOSINICIALIZACIONG, kRCDATOSINICIALIZACIONGMembers},
};

// Calls `visit` with each answer group in turn, in the order above.
template <class Visit>
void ForEachHasarAnswerGroup(Visit&& visit) {
  std::apply([&](const auto&... group) { (visit(group), ...); }, kHasarAnswerGroups);
}

}  // namespace kvr
