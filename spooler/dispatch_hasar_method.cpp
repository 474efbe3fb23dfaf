#include "spooler/dispatch_hasar_method.h"

#include <algorithm>
#include <string_view>

#include "platform/data/text.h"

namespace kvr {

namespace {

using Printer = FiscalPrinterHasar;

// A field's text as the object holds it (a STRING field with its padding).
template <auto Field>
std::string ReadField(const Printer& printer) {
  return (printer.*Field).Value();
}

template <auto Group, auto Member>
std::string ReadMember(const Printer& printer) {
  return ((printer.*Group).*Member).Value();
}

template <auto Group, const auto& Members>
std::string ReadGroup(const Printer& printer) {
  return SerializeGroup(printer.*Group, Members);
}

struct ReadBackCase {
  std::string_view method;
  std::string (*read)(const Printer&);
};

using SubTotal = RCSUBTOTALGroup;
using FechaHora = RCFECHAHORAGroup;
using Datos = RCDATOSINICIALIZACIONGroup;

constexpr ReadBackCase kReadBackCases[] = {
    // The ten status fields and the balance.
    {"ESTADOINTERNO", &ReadField<&Printer::ESTADOINTERNO>},
    {"COMPROBANTEENCURSO", &ReadField<&Printer::COMPROBANTEENCURSO>},
    {"CODIGOCOMPROBANTE", &ReadField<&Printer::CODIGOCOMPROBANTE>},
    {"NUMEROULTIMOCOMPROBANTE", &ReadField<&Printer::NUMEROULTIMOCOMPROBANTE>},
    {"CANTIDADEMITIDOS", &ReadField<&Printer::CANTIDADEMITIDOS>},
    {"CANTIDADCANCELADOS", &ReadField<&Printer::CANTIDADCANCELADOS>},
    {"NUMEROCOMPROBANTE", &ReadField<&Printer::NUMEROCOMPROBANTE>},
    {"CANTIDADDEPAGINAS", &ReadField<&Printer::CANTIDADDEPAGINAS>},
    {"INDICEAUDITORIA", &ReadField<&Printer::INDICEAUDITORIA>},
    {"CANTIDADIVAS", &ReadField<&Printer::CANTIDADIVAS>},
    {"SALDO", &ReadField<&Printer::SALDO>},
    // The twenty Z-report fields: "FECHA" is the Z report's date, not RCFECHAHORAG's.
    {"REPORTE", &ReadField<&Printer::REPORTE>},
    {"NUMERO", &ReadField<&Printer::NUMERO>},
    {"FECHA", &ReadField<&Printer::FECHA>},
    {"DF_TOTAL", &ReadField<&Printer::DF_TOTAL>},
    {"DF_TOTALGRAVADO", &ReadField<&Printer::DF_TOTALGRAVADO>},
    {"DF_TOTALNOGRAVADO", &ReadField<&Printer::DF_TOTALNOGRAVADO>},
    {"DF_TOTALEXENTO", &ReadField<&Printer::DF_TOTALEXENTO>},
    {"DF_TOTALIVA", &ReadField<&Printer::DF_TOTALIVA>},
    {"DF_CANTIDADEMITIDOS", &ReadField<&Printer::DF_CANTIDADEMITIDOS>},
    {"DF_CANTIDADCANCELADOS", &ReadField<&Printer::DF_CANTIDADCANCELADOS>},
    {"NC_TOTAL", &ReadField<&Printer::NC_TOTAL>},
    {"NC_TOTALGRAVADO", &ReadField<&Printer::NC_TOTALGRAVADO>},
    {"NC_TOTALNOGRAVADO", &ReadField<&Printer::NC_TOTALNOGRAVADO>},
    {"NC_TOTALEXENTO", &ReadField<&Printer::NC_TOTALEXENTO>},
    {"NC_TOTALIVA", &ReadField<&Printer::NC_TOTALIVA>},
    {"NC_TOTALTRIBUTOS", &ReadField<&Printer::NC_TOTALTRIBUTOS>},
    {"NC_CANTIDADEMITIDOS", &ReadField<&Printer::NC_CANTIDADEMITIDOS>},
    {"NC_CANTIDADCANCELADOS", &ReadField<&Printer::NC_CANTIDADCANCELADOS>},
    {"DNFH_TOTAL", &ReadField<&Printer::DNFH_TOTAL>},
    {"DNFH_CANTIDADEMITIDO", &ReadField<&Printer::DNFH_CANTIDADEMITIDO>},
    // The seven error fields.
    {"ERRORCODE", &ReadField<&Printer::ERRORCODE>},
    {"ERRORMESSAGE", &ReadField<&Printer::ERRORMESSAGE>},
    {"ERRORPASSEDMESSAGE", &ReadField<&Printer::ERRORPASSEDMESSAGE>},
    {"ERRORURL", &ReadField<&Printer::ERRORURL>},
    {"ERRORHOST", &ReadField<&Printer::ERRORHOST>},
    {"ERRORCOMMAND", &ReadField<&Printer::ERRORCOMMAND>},
    {"ERRORCAUSE", &ReadField<&Printer::ERRORCAUSE>},
    // The 19 group members.
    {"RCSUBTOTALG.CANTIDADITEMS", &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::CANTIDADITEMS>},
    {"RCSUBTOTALG.SUBTOTAL", &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::SUBTOTAL>},
    {"RCSUBTOTALG.MONTOIVA", &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::MONTOIVA>},
    {"RCSUBTOTALG.MONTOPAGADO", &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::MONTOPAGADO>},
    {"RCSUBTOTALG.MONTOOTROSTRIBUTOS",
     &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::MONTOOTROSTRIBUTOS>},
    {"RCSUBTOTALG.OPERACIONMONTO", &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::OPERACIONMONTO>},
    {"RCSUBTOTALG.MONTOIMPINTERNOS",
     &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::MONTOIMPINTERNOS>},
    {"RCSUBTOTALG.MONTOBASE", &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::MONTOBASE>},
    {"RCSUBTOTALG.AJUSTEREDONDEO", &ReadMember<&Printer::RCSUBTOTALG, &SubTotal::AJUSTEREDONDEO>},
    {"RCFECHAHORAG.FECHA", &ReadMember<&Printer::RCFECHAHORAG, &FechaHora::FECHA>},
    {"RCFECHAHORAG.HORA", &ReadMember<&Printer::RCFECHAHORAG, &FechaHora::HORA>},
    {"RCDATOSINICIALIZACIONG.CUIT", &ReadMember<&Printer::RCDATOSINICIALIZACIONG, &Datos::CUIT>},
    {"RCDATOSINICIALIZACIONG.RAZONSOCIAL",
     &ReadMember<&Printer::RCDATOSINICIALIZACIONG, &Datos::RAZONSOCIAL>},
    {"RCDATOSINICIALIZACIONG.REGISTRO",
     &ReadMember<&Printer::RCDATOSINICIALIZACIONG, &Datos::REGISTRO>},
    {"RCDATOSINICIALIZACIONG.NUMEROPOS",
     &ReadMember<&Printer::RCDATOSINICIALIZACIONG, &Datos::NUMEROPOS>},
    {"RCDATOSINICIALIZACIONG.FECHAINICIOACTIVIDADES",
     &ReadMember<&Printer::RCDATOSINICIALIZACIONG, &Datos::FECHAINICIOACTIVIDADES>},
    {"RCDATOSINICIALIZACIONG.INGBRUTOS",
     &ReadMember<&Printer::RCDATOSINICIALIZACIONG, &Datos::INGBRUTOS>},
    {"RCDATOSINICIALIZACIONG.RESPONSABILIDADIVA",
     &ReadMember<&Printer::RCDATOSINICIALIZACIONG, &Datos::RESPONSABILIDADIVA>},
    {"RCDATOSINICIALIZACIONG.FECHAINICIOACTIVIDADESCOMPLETA",
     &ReadMember<&Printer::RCDATOSINICIALIZACIONG, &Datos::FECHAINICIOACTIVIDADESCOMPLETA>},
    // The three groups whole, their members joined by commas.
    {"RCSUBTOTALG", &ReadGroup<&Printer::RCSUBTOTALG, kRCSUBTOTALGMembers>},
    {"RCFECHAHORAG", &ReadGroup<&Printer::RCFECHAHORAG, kRCFECHAHORAGMembers>},
    {"RCDATOSINICIALIZACIONG",
     &ReadGroup<&Printer::RCDATOSINICIALIZACIONG, kRCDATOSINICIALIZACIONGMembers>},
};

struct TableCase {
  std::string_view method;
  std::array<CString<255>, Printer::kTableSize> Printer::*table;
};

constexpr TableCase kTableCases[] = {
    {"ESTADOAUXILIAR", &Printer::ESTADOAUXILIAR},
    {"IMPRESORA", &Printer::IMPRESORA},
    {"FISCAL", &Printer::FISCAL},
};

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
                         const std::string& params, std::string& answer) {
  // The command cases are the rows of the command table, its one misspelt method included.
  for (const auto& command : kHasarCommands) {
    if (method == command.method) {
      answer = printer.Run(command, params);
      return true;
    }
  }
  for (const auto& read_back : kReadBackCases) {
    if (method == read_back.method) {
      answer = read_back.read(printer);
      return true;
    }
  }
  for (const auto& table : kTableCases) {
    if (method == table.method) {
      const std::size_t n = ElementNumber(params);
      answer = (n >= 1 && n <= Printer::kTableSize) ? (printer.*table.table)[n - 1].Value() : "";
      return true;
    }
  }
  return false;
}

}  // namespace kvr
