/*
 * Checks the status decoder through its two public functions, and the return code table both
 * through the decoder and row by row. Status words are compared as whole texts, which Word builds
 * from a list of entries, so a piece in the wrong place fails as surely as a wrong piece. The
 * table tests pin down its codes, titles and order and the limits its rows must keep. Expected
 * Spanish texts pass through W once before they are compared, since the decoder's own texts are
 * Windows-1252.
 */
#include "fiscal/epson_status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fiscal/epson_return_codes.h"
#include "platform/data/text.h"

namespace kvr {
namespace {

// Expectations are written in UTF-8 here and compared as the program's Windows-1252 bytes.
std::string W(const std::string& utf8) { return Utf8ToWin1252(utf8); }

// Builds the full expected text from the entries a case cares about. A shorter list is filled up
// with blanks to eleven pieces: the fiscal cases list eight, so three bare "|* " follow, and an
// empty list gives the title and eleven bare pieces.
std::string Word(const std::string& title, const std::vector<std::string>& entries) {
  std::string text = title;
  // The 11 is written out rather than taken from the decoder, so a change in the number of pieces
  // shows up as a failure.
  for (std::size_t i = 0; i < 11; ++i) text += "|* " + (i < entries.size() ? entries[i] : "");
  return W(text);
}

// These stay in UTF-8 because Word converts the finished text; converting them here as well would
// convert them twice.
const std::string kBof = "Estación Slip – Sensor de inicio de carga de papel (BOF), ";
const std::string kTof = "Estación Slip – Sensor de inicio de carga de papel (TOF), ";
const std::string kVal = "Estación Slip – Sensor de validación de papel, ";

// One status word, the name it is decoded under, and its expected entries in output order, still
// in UTF-8.
struct WordCase {
  const char* value;
  const char* name;
  std::vector<std::string> entries;
};

// The all-zero and all-F words reach the first and last text of each row; the other cases cover
// values that are short, long, shifted or partly unreadable, and the paper-wait entry.
TEST(DecodeStatus, StatusWordsDecodeEntryByEntry) {
  const std::vector<std::string> printer_zero = {"Online",
                                                 "Printer sin error",
                                                 "Tapa de la impresora cerrada",
                                                 "Cajón de dinero cerrado",
                                                 "Receipt (rollo)",
                                                 "Estado normal (sin espera)",
                                                 kBof + "sin papel",
                                                 kTof + "sin papel",
                                                 kVal + "sin papel",
                                                 "Estación Journal: sin problemas",
                                                 "Estación Receipt: sin problemas"};
  std::vector<std::string> printer_g = printer_zero;
  // Entries 1 to 4 of the printer word all come from digit 1, the one spoiled by "G"; the other
  // seven must still decode.
  for (std::size_t i = 0; i < 4; ++i) printer_g[i] = "";
  // In "FFFF" every picked bit is set, so each row gives its last text, for example index 3 for
  // the station and 15 for the document. An empty value has no digits at all, yet must still give
  // the title and its blank pieces.
  const WordCase cases[] = {
      {"", "Printer", {}},
      {"", "Fiscal", {}},
      {"0000", "Printer", printer_zero},
      {"0000",
       "Fiscal",
       {"Modo bloqueado", "Certificados digitales Válidos", "Modo técnico inactivo",
        "Memoria fiscal en perfecto estado", "Memoria de transacciones en perfecto estado",
        "Jornada fiscal cerrada", "Sin subestados", "Sin documentos en progreso"}},
      {"FFFF",
       "Printer",
       {"Offline", "Printer con error", "Tapa de la impresora abierta", "Cajón de dinero abierto",
        "MICR", "Reservado", kBof + "con papel", kTof + "con papel", kVal + "con papel",
        "Reservado", "Reservado"}},
      {"FFFF",
       "Fiscal",
       {"Modo fiscal",
        "Certificados digitales Vencido(s), cercano(s) de su expiración, inválido(s)",
        "Modo técnico activo", "Memoria fiscal con desperfectos",
        "Memoria de transacciones con desperfectos", "Jornada fiscal abierta",
        "Descarga de reporte de eventos en progreso", "Reservado"}},
      // A non-hexadecimal character blanks only the entries of its own digit.
      {"G000", "Printer", printer_g},
      // Two characters: digit 3 is missing and digit 4 is the second character.
      {"06",
       "Printer",
       {"Online", "Printer sin error", "Tapa de la impresora cerrada", "Cajón de dinero cerrado",
        "MICR", "", "", "", "", "Estación Journal: poco papel disponible",
        "Estación Receipt: papel no disponible"}},
      // A leading blank shifts digits 2 and 3 but not digit 1: digits 0, 0, 6, 0.
      {" 0600",
       "Fiscal",
       {"Modo bloqueado", "Certificados digitales Válidos", "Modo técnico inactivo",
        "Memoria fiscal en perfecto estado", "Memoria de transacciones en perfecto estado",
        "Jornada fiscal cerrada", "Descarga de duplicado electrónico en progreso",
        "Sin documentos en progreso"}},
      // Five characters or more: the first three and the last one are read.
      {"C08ZZ2",
       "Fiscal",
       {"Modo fiscal", "Certificados digitales Válidos", "Modo técnico inactivo",
        "Memoria fiscal en perfecto estado", "Memoria de transacciones en perfecto estado",
        "Jornada fiscal abierta", "Sin subestados", "Tique-Factura A/B/C/M"}},
      // Paper wait: exactly one of bit 1 of digit 2 and bit 1 of digit 3.
      {"0100",
       "Printer",
       {"Online", "Printer sin error", "Tapa de la impresora cerrada", "Cajón de dinero cerrado",
        "Receipt (rollo)", "A la espera de carga de papel", kBof + "sin papel", kTof + "sin papel",
        kVal + "sin papel", "Estación Journal: sin problemas", "Estación Receipt: sin problemas"}},
      // Digit 3 from 6 to F follows the same two bits.
      {"0070",
       "Printer",
       {"Online", "Printer sin error", "Tapa de la impresora cerrada", "Cajón de dinero cerrado",
        "Receipt (rollo)", "A la espera de carga de papel", kBof + "con papel", kTof + "con papel",
        kVal + "con papel", "Estación Journal: sin problemas", "Estación Receipt: sin problemas"}},
  };
  for (const auto& c : cases) {
    // Both titles are the name followed by " Status", so the cases need not carry one.
    const std::string title = std::string(c.name) + " Status";
    EXPECT_EQ(DecodeStatus(c.value, c.name), Word(title, c.entries))
        << c.name << " '" << c.value << "'";
  }
}

// Compares two decodings with each other, not with a fixed text. The value has a letter in digit 1
// and another in digit 3, so both would go blank if lower case were refused.
TEST(DecodeStatus, LowerCaseDigitsDecodeLikeUpperCase) {
  EXPECT_EQ(DecodeStatus("c0a8", "Printer"), DecodeStatus("C0A8", "Printer"));
  EXPECT_EQ(DecodeStatus("c0a8", "Fiscal"), DecodeStatus("C0A8", "Fiscal"));
}

// If the blanks counted, the last character of "06  " would be a blank instead of 6, and the
// journal and receipt entries, which come from digit 4, would be lost.
TEST(DecodeStatus, TrailingBlanksDoNotCountAsDigits) {
  EXPECT_EQ(DecodeStatus("06  ", "Printer"), DecodeStatus("06", "Printer"));
}

// Unlike status words, return codes are compared as text and not as numbers, so a different
// spelling of the same value is a different code.
TEST(DecodeStatus, ReturnCodesMatchExactlyApartFromTrailingBlanks) {
  struct Case {
    const char* value;
    const char* expected;
  };
  // The "304" case has bars inside its message, which must come through unchanged ahead of the one
  // that starts the title. "A33" stands twice in the table, and the message of the first row is
  // expected. The unknown cases cover lower case, extra zeros, a leading blank, the empty value
  // and an unlisted code.
  const Case cases[] = {
      {"0", "Resultado Exitoso|Titulo"},
      {"1", "Error interno|Retornos Esenciales"},
      {"1  ", "Error interno|Retornos Esenciales"},
      {"A33", "Operación no permitida luego de Otros tributos|Retornos sobre Tique Fiscal"},
      {"7005", "Error en DHCP|Configuración de Ethernet"},
      {"304",
       "Problemas de papel, no se encuentra en condiciones para |realizar la acción requerida, "
       "verificar si hay |papel en rollo, slip o validación al mismo tiempo|Retornos sobre "
       "Problemas de Hardware"},
      {"a01", "Error desconocido|IMPORTANTE"},
      {"0000", "Error desconocido|IMPORTANTE"},
      {"001", "Error desconocido|IMPORTANTE"},
      {" 1", "Error desconocido|IMPORTANTE"},
      {"", "Error desconocido|IMPORTANTE"},
      {"FFFF", "Error desconocido|IMPORTANTE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeStatus(c.value, "ReturnCode"), W(c.expected)) << "'" << c.value << "'";
  }
}

// Names are matched with their letter case. A wrong name gives an empty text, which a caller can
// tell apart from "Error desconocido", the answer to an unknown code under the right name.
TEST(DecodeStatus, OtherNamesGiveTheEmptyText) {
  EXPECT_EQ(DecodeStatus("0000", "printer"), "");
  EXPECT_EQ(DecodeStatus("1", "Returncode"), "");
  EXPECT_EQ(DecodeStatus("1", ""), "");
}

// Only blanks at the end of the message go: a leading blank and an inner bar are kept.
TEST(PipeJoin, DropsTheMessagesTrailingBlanks) {
  EXPECT_EQ(PipeJoin("Overflow   ", "Titulo"), "Overflow|Titulo");
  EXPECT_EQ(PipeJoin(" a|b ", "T"), " a|b|T");
}

// The messages the printer's documentation quotes, under their codes.
TEST(EpsonReturnCodes, QuotedMessagesAreByteForByte) {
  struct Quoted {
    const char* code;
    const char* message;
  };
  const Quoted quoted[] = {
      {"1", "Error interno"},
      {"101", "Comando inválido para el estado actual"},
      {"201", "El frame no contiene el largo mínimo aceptado"},
      {"220",
       "Al enviar un ítem nunca pueden estar los dos campos: |Código del item MTX y Código "
       "interno"},
      {"301", "Error de hardware"},
      {"304",
       "Problemas de papel, no se encuentra en condiciones para |realizar la acción requerida, "
       "verificar si hay |papel en rollo, slip o validación al mismo tiempo"},
      {"401", "Número de serie inválido"},
      {"404",
       "Aun no se realizó al menos uno de los dos tipos de descargas requeridas |para las "
       "jornadas fiscales. Descarga completa o descarga de documentos tipo A"},
      {"453",
       "Imposible descargar el archivo de solicitud de baja fiscal (SFB),| ya que no existe una "
       "baja fiscal previamente"},
      {"501", "Fecha / Hora no configurada"},
      {"601", "Memoria de transacciones llena"},
      {"801", "Requiere período de actividades iniciado"},
      {"901", "Overflow"},
      {"A01", "No permitido luego de descuentos / ajustes sobre el subtotal"},
      {"A32",
       "Imposible aplicar el descuento/ajuste particular. No se encontró |un ítem que "
       "corresponda a la misma tasa de IVA y código de |condición frente al IVA"},
      {"A33", "Operación no permitida luego de Otros tributos"},
      {"B01", "Tipo de documento del comprador inválido"},
      {"E02", "Exceso de código de barras dentro del documento"},
      {"1003", "Error interno al sumar monto de importe en un DNFH"},
      {"1006", "Descuentos/Recargos no permitido en DNFH Remito R/X, |Recibo X o Donaciones"},
      {"1015",
       "La razón social, el domicilio y el tipo y número de documento |del beneficiario, son "
       "requeridos en Donaciones"},
      {"2005", "Código de unidad de medida reservado"},
      {"2007",
       "Sólo se permite una Condición frente al IVA del tipo Gravado |(observar que la tasa de "
       "IVA es distinto de Cero)"},
      {"7001", "Cable de red desconectado"},
      {"7005", "Error en DHCP"},
  };
  // Goes through the decoder rather than the table, so a code whose row is shadowed by an earlier
  // one would fail too.
  for (const auto& q : quoted) {
    const std::string decoded = DecodeStatus(q.code, "ReturnCode");
    // Cuts at the last bar, because a message may hold bars of its own; cutting at the first would
    // end the message of 304 after "para ".
    EXPECT_EQ(decoded.substr(0, decoded.rfind('|')), W(q.message)) << q.code;
  }
}

// The groups in table order, each with its codes in order.
TEST(EpsonReturnCodes, GroupsAndCodesStandInTableOrder) {
  // A title and the codes under it, in the order their rows must follow one another.
  struct Group {
    const char* title;
    std::vector<std::string> codes;
  };
  const Group groups[] = {
      {"Titulo", {"0"}},
      {"Retornos Esenciales", {"1", "2", "3"}},
      {"Retornos sobre Comandos Genéricos",
       {"101", "102", "103", "104", "105", "106", "107", "108", "109", "10C"}},
      {"Retornos sobre Campos de Protocolo",
       {"201", "202", "203", "204", "205", "206", "207", "208", "209", "20A", "20B", "20C", "20D",
        "20E", "20F", "210", "211", "212", "213", "214", "215", "216", "219", "220", "250", "251"}},
      {"Retornos sobre Problemas de Hardware",
       {"301", "302", "303", "304", "305", "306", "307", "308", "309", "30A", "30B", "30C", "30D"}},
      {"Retornos de Inicialización",
       {"401", "402", "404", "405", "430", "436", "437", "438", "439", "43A", "43B", "43C", "43D",
        "43E", "43F", "440", "441", "442", "450", "451", "452", "453", "454", "455", "456"}},
      {"Retornos de Configuración",
       {"501", "502", "503", "505", "506", "507", "508", "509", "50A", "50B",
        "511", "512", "513", "514", "515", "516", "518", "519", "520", "521",
        "522", "523", "524", "525", "526", "527", "550", "555", "556"}},
      {"Retornos sobre Memoria de Transacciones", {"601", "604"}},
      {"Retornos sobre Jornada",
       {"801", "802", "803", "804", "807", "808", "809", "80A", "80B", "80C",
        "810", "811", "812", "813", "814", "815", "816", "817", "818", "819"}},
      {"Retornos sobre Transacciones Genéricas",
       {"901", "902", "903", "904", "905", "906", "907", "908", "909", "90A", "90B", "90F", "910",
        "91E"}},
      {"Retornos sobre Tique Fiscal",
       {"A01", "A02", "A03", "A04", "A05", "A06", "A07", "A0A", "A0B", "A0C", "A0F", "A10", "A31",
        "A32", "A33", "A33"}},
      {"Retornos sobre Tique-FAC/NDD/NDC",
       {"B01", "B02", "B03", "B04", "B05", "B06", "B07", "B08", "B09",
        "B0A", "B0B", "B0C", "B0D", "B0E", "B11", "B12", "B13", "B14",
        "B15", "B16", "B17", "B18", "B19", "B1A", "B1B", "B1C", "B1D"}},
      {"Retornos sobre Documento No Fiscal", {"E02"}},
      {"Retornos sobre Documento No Fiscal Homologados",
       {"1003", "1004", "1005", "1006", "1007", "1008", "1014", "1015"}},
      {"Otros Retornos", {"2005", "2006", "2007", "2008", "2009"}},
      {"Configuración de Ethernet", {"7001", "7002", "7003", "7004", "7005", "7006"}},
  };
  // The groups are flattened to one code and title pair per row, so a single comparison catches a
  // missing, extra, moved or misfiled row.
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& g : groups) {
    for (const auto& code : g.codes) expected.emplace_back(code, W(g.title));
  }
  std::vector<std::pair<std::string, std::string>> actual;
  std::set<std::string> distinct;
  // The limits on each row are checked in the same pass that collects the pairs; a failed check
  // names its code and the loop goes on to the next row.
  for (const auto& row : EpsonReturnCodes()) {
    actual.emplace_back(std::string(row.code), std::string(row.title));
    distinct.insert(std::string(row.code));
    // The size is in bytes, which in Windows-1252 is also the number of characters.
    EXPECT_LE(row.message.size(), 154u) << row.code;
    // A bar in a title would make it impossible to split a decoded text at its last bar.
    EXPECT_EQ(row.title.find('|'), std::string_view::npos) << row.code;
    // PipeJoin would drop trailing blanks anyway; keeping them out of the table means the stored
    // message and the decoded one are the same.
    EXPECT_EQ(TrimRight(row.message), row.message) << row.code;
  }
  // Pairs are compared in order, so the two rows of A33 must both be present and side by side.
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(distinct.size(), 205u);  // the code 0 and 204 codes
}

// Guards against a row left empty or filled by copying another. It covers every row, the quoted
// ones included, so the two A33 rows must differ in their messages as well.
TEST(EpsonReturnCodes, UnquotedRowsHoldASentenceOfTheirOwn) {
  std::set<std::string_view> messages;
  for (const auto& row : EpsonReturnCodes()) {
    EXPECT_FALSE(row.message.empty()) << row.code;
    // The insertion reports false when the same message is already in the set, so the failure
    // names the later of the two rows.
    EXPECT_TRUE(messages.insert(row.message).second) << "repeated message at " << row.code;
  }
}

}  // namespace
}  // namespace kvr
