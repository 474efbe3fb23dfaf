/*
 * Turns a status word or a return code into one text whose pieces are joined by "|". DecodeStatus
 * picks the path by name. A status word is first cut into up to four hexadecimal digits by
 * WordDigits, and DecodeWord then walks that word's constant table, where each row turns a group
 * of bits into a text. A return code is instead compared with the rows of EpsonReturnCodes and
 * joined to its title by PipeJoin. Unreadable digits leave their entries blank, and an unlisted
 * code gets a fixed message and title.
 */
#include "fiscal/epson_status.h"

#include <array>
#include <bit>
#include <optional>
#include <span>

#include "fiscal/epson_return_codes.h"
#include "platform/data/text.h"

namespace kvr {

namespace {

// Both words give this many pieces, also where a table has fewer rows, so a reader can count on
// the position of each piece.
constexpr std::size_t kEntries = 11;

// One entry of a status word: the bits of one digit (and, for the printer word's paper-wait
// entry, one bit of a second digit) pick a text. The picked bits read as a number from the
// highest down, the second digit's bit last.
struct StatusEntry {
  // Position of the piece in the output, counted from 1; DecodeWord subtracts 1 to index its
  // array.
  std::size_t entry;  // 1 to 11
  std::size_t digit;  // 1 to 4
  // Must be one unbroken run of set bits, because PickBits only shifts the run down and does not
  // close gaps.
  unsigned mask;
  // Set this together with second_mask: the size check counts the mask's bits, while DecodeWord
  // reads them only when this is not 0.
  std::size_t second_digit;  // 0: none
  unsigned second_mask;
  std::span<const std::string_view> texts;  // one per value of the picked bits
};

constexpr std::string_view kOfflineTexts[] = {"Online", "Offline"};
constexpr std::string_view kErrorTexts[] = {"Printer sin error", "Printer con error"};
constexpr std::string_view kCoverTexts[] = {"Tapa de la impresora cerrada",
                                            "Tapa de la impresora abierta"};
constexpr std::string_view kDrawerTexts[] = {"Caj\xf3n de dinero cerrado",
                                             "Caj\xf3n de dinero abierto"};
// Indexed by the middle two bits of digit 2: a digit of 6 gives 3, "MICR", and a digit of 2 gives
// 1, the slip.
constexpr std::string_view kStationTexts[] = {"Receipt (rollo)", "Slip (hojas sueltas)",
                                              "Validaci\xf3n", "MICR"};
// Bit 1 of digit 2, then bit 1 of digit 3.
constexpr std::string_view kWaitTexts[] = {"Estado normal (sin espera)",
                                           "A la espera de carga de papel",
                                           "A la espera de carga de papel", "Reservado"};
constexpr std::string_view kBofTexts[] = {
    "Estaci\xf3n Slip \x96 Sensor de inicio de carga de papel (BOF), sin papel",
    "Estaci\xf3n Slip \x96 Sensor de inicio de carga de papel (BOF), con papel"};
constexpr std::string_view kTofTexts[] = {
    "Estaci\xf3n Slip \x96 Sensor de inicio de carga de papel (TOF), sin papel",
    "Estaci\xf3n Slip \x96 Sensor de inicio de carga de papel (TOF), con papel"};
constexpr std::string_view kValidationTexts[] = {
    "Estaci\xf3n Slip \x96 Sensor de validaci\xf3n de papel, sin papel",
    "Estaci\xf3n Slip \x96 Sensor de validaci\xf3n de papel, con papel"};
// Digit 4 is shared: its upper two bits pick here and its lower two pick from kReceiptTexts. A
// digit of 6 (binary 0110) gives index 1 here, little paper, and index 2 there, no paper.
constexpr std::string_view kJournalTexts[] = {
    "Estaci\xf3n Journal: sin problemas", "Estaci\xf3n Journal: poco papel disponible",
    "Estaci\xf3n Journal: papel no disponible", "Reservado"};
constexpr std::string_view kReceiptTexts[] = {
    "Estaci\xf3n Receipt: sin problemas", "Estaci\xf3n Receipt: poco papel disponible",
    "Estaci\xf3n Receipt: papel no disponible", "Reservado"};

// The paper-wait entry follows bit 1 of digit 2 and bit 1 of digit 3 for every value of
// digit 3: the printer reports that bit the same way whatever the sensors above it say.
constexpr StatusEntry kPrinterWord[] = {
    {1, 1, 0x8, 0, 0, kOfflineTexts},    {2, 1, 0x4, 0, 0, kErrorTexts},
    {3, 1, 0x2, 0, 0, kCoverTexts},      {4, 1, 0x1, 0, 0, kDrawerTexts},
    {5, 2, 0x6, 0, 0, kStationTexts},    {6, 2, 0x1, 3, 0x1, kWaitTexts},
    {7, 3, 0x4, 0, 0, kBofTexts},        {8, 3, 0x2, 0, 0, kTofTexts},
    {9, 3, 0x1, 0, 0, kValidationTexts}, {10, 4, 0xC, 0, 0, kJournalTexts},
    {11, 4, 0x3, 0, 0, kReceiptTexts},
};

constexpr std::string_view kModeTexts[] = {"Modo bloqueado", "Modo manufactura",
                                           "Modo entrenamiento", "Modo fiscal"};
constexpr std::string_view kCertificateTexts[] = {
    "Certificados digitales V\xe1lidos",
    "Certificados digitales Vencido(s), cercano(s) de su expiraci\xf3n, inv\xe1lido(s)"};
// The literals are cut after \xe9 because the "c" that follows is itself a hexadecimal digit and
// would be read as part of the escape.
constexpr std::string_view kTechnicalTexts[] = {
    "Modo t\xe9"
    "cnico inactivo",
    "Modo t\xe9"
    "cnico activo"};
constexpr std::string_view kFiscalMemoryTexts[] = {
    "Memoria fiscal en perfecto estado", "Memoria fiscal cerca de su llenado",
    "Memoria fiscal llena", "Memoria fiscal con desperfectos"};
constexpr std::string_view kTransactionMemoryTexts[] = {
    "Memoria de transacciones en perfecto estado", "Memoria de transacciones cerca de su llenado",
    "Memoria de transacciones llena", "Memoria de transacciones con desperfectos"};
// The top bit of digit 3 picks here and the other three pick the substate, so a digit of 9 means
// an open day with substate 1.
constexpr std::string_view kDayTexts[] = {"Jornada fiscal cerrada", "Jornada fiscal abierta"};
// A text cut in two ends a hex escape ("\xed" "a"); no comma is missing.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
constexpr std::string_view kSubstateTexts[] = {"Sin subestados",
                                               "Solicitud o carga de certificado digital",
                                               "Configuraci\xf3n de Scanner",
                                               "Configuraci\xf3n de Logo",
                                               "Auditor\xed"
                                               "a en progreso",
                                               "Descarga de reporte en progreso",
                                               "Descarga de duplicado electr\xf3nico en progreso",
                                               "Descarga de reporte de eventos en progreso"};
// Uses a whole digit, so all sixteen values need a text; the reserved ones hold their places to
// keep the later indexes right.
constexpr std::string_view kDocumentTexts[] = {"Sin documentos en progreso",
                                               "Tique/Tique-Nota de Cr\xe9"
                                               "dito",
                                               "Tique-Factura A/B/C/M",
                                               "Tique-Nota de Cr\xe9"
                                               "dito A/B/C/M",
                                               "Tique-Nota de D\xe9"
                                               "bito A/B/C/M",
                                               "Reservado",
                                               "Documento de Auditor\xed"
                                               "a",
                                               "Reservado",
                                               "DNFH Gen\xe9rico/Uso Interno (rollo)",
                                               "DNFH Gen\xe9rico/Uso Interno (slip)",
                                               "DNFH",
                                               "Reservado",
                                               "Reservado",
                                               "Reservado",
                                               "Reservado",
                                               "Reservado"};
// NOLINTEND(bugprone-suspicious-missing-comma)

// Entries 9 to 11 of the fiscal word have no row: they stay blank.
constexpr StatusEntry kFiscalWord[] = {
    {1, 1, 0xC, 0, 0, kModeTexts},
    {2, 1, 0x2, 0, 0, kCertificateTexts},
    {3, 1, 0x1, 0, 0, kTechnicalTexts},
    {4, 2, 0xC, 0, 0, kFiscalMemoryTexts},
    {5, 2, 0x3, 0, 0, kTransactionMemoryTexts},
    {6, 3, 0x8, 0, 0, kDayTexts},
    {7, 3, 0x7, 0, 0, kSubstateTexts},
    {8, 4, 0xF, 0, 0, kDocumentTexts},
};

// Each entry's texts cover every value its bits can take.
constexpr bool TextsFitTheirBits(std::span<const StatusEntry> entries) {
  for (const StatusEntry& row : entries) {
    const int bits = std::popcount(row.mask) + std::popcount(row.second_mask);
    // Two picked bits need 4 texts, three need 8. This is what lets DecodeWord index the texts
    // without a range check.
    if (row.texts.size() != (std::size_t{1} << bits)) return false;
    if (row.entry < 1 || row.entry > kEntries || row.digit < 1 || row.digit > 4) return false;
  }
  return true;
}
// A row added with too few or too many texts, or with an entry or first digit out of range, stops
// the build here.
static_assert(TextsFitTheirBits(kPrinterWord));
static_assert(TextsFitTheirBits(kFiscalWord));

struct WordKind {
  std::string_view name;
  std::string_view title;
  std::span<const StatusEntry> entries;
};

// The first text is the name a caller passes to DecodeStatus; the second opens the decoded text.
constexpr WordKind kWordKinds[] = {
    {"Printer", "Printer Status", kPrinterWord},
    {"Fiscal", "Fiscal Status", kFiscalWord},
};

constexpr std::string_view kNoMatchMessage = "Error desconocido";
constexpr std::string_view kNoMatchTitle = "IMPORTANTE";

// Gives the value 0 to 15 in either letter case, and nothing for an absent or non-hexadecimal
// character.
std::optional<unsigned> HexDigit(std::optional<char> c) {
  if (!c) return std::nullopt;
  const char upper = ToUpper(std::string(1, *c))[0];
  if (upper >= '0' && upper <= '9') return static_cast<unsigned>(upper - '0');
  if (upper >= 'A' && upper <= 'F') return static_cast<unsigned>(upper - 'A' + 10);
  return std::nullopt;
}

// Digits 1 to 4 of a status word: the first non-blank character, the characters in positions
// 2 and 3, and the last character of the value without its trailing blanks.
std::array<std::optional<unsigned>, 4> WordDigits(std::string_view value) {
  // Trailing blanks go first, so that the last character is a real one and the search for a
  // non-blank below always finds something.
  const std::string t = TrimRight(value);
  std::array<std::optional<char>, 4> chars;
  if (!t.empty()) {
    chars[0] = t[t.find_first_not_of(' ')];
    chars[3] = t.back();
  }
  // Positions count from the start of the value, leading blanks included. In a short value one
  // character can serve twice: "5" gives digits 1 and 4, and leaves 2 and 3 absent.
  if (t.size() >= 2) chars[1] = t[1];
  if (t.size() >= 3) chars[2] = t[2];
  std::array<std::optional<unsigned>, 4> digits;
  for (std::size_t i = 0; i < 4; ++i) digits[i] = HexDigit(chars[i]);
  return digits;
}

// Moves the masked bits down to make an index: digit 6 with mask 0xC leaves 4, shifted by 2 to
// give 1. The mask must not be 0.
unsigned PickBits(unsigned digit, unsigned mask) {
  return (digit & mask) >> std::countr_zero(mask);
}

std::string DecodeWord(std::string_view value, const WordKind& kind) {
  const auto digits = WordDigits(value);
  // Entries start empty and stay so when a digit they need cannot be read.
  std::array<std::string_view, kEntries> entries{};
  for (const StatusEntry& row : kind.entries) {
    const auto& first = digits[row.digit - 1];
    if (!first) continue;
    unsigned index = PickBits(*first, row.mask);
    if (row.second_digit != 0) {
      const auto& second = digits[row.second_digit - 1];
      if (!second) continue;
      // The first digit's bits are moved up to make room for the second's. For paper wait, digit 2
      // = 1 and digit 3 = 0 give index 2; swapped, they give 1.
      index = (index << std::popcount(row.second_mask)) | PickBits(*second, row.second_mask);
    }
    entries[row.entry - 1] = row.texts[index];
  }
  std::string text(kind.title);
  // Blank entries are written too, as a bare "|* ", which keeps the later ones in position.
  for (std::string_view entry : entries) {
    text += "|* ";
    text += TrimRight(entry);
  }
  return text;
}

std::string DecodeReturnCode(std::string_view value) {
  // Only trailing blanks are dropped. Letter case, leading blanks and leading zeros count, so
  // "001" does not match "1".
  const std::string code = TrimRight(value);
  // The search stops at the first match, so the table's order decides which message a repeated
  // code gets.
  for (const EpsonReturnCode& row : EpsonReturnCodes()) {
    if (row.code == code) return PipeJoin(row.message, row.title);
  }
  return PipeJoin(kNoMatchMessage, kNoMatchTitle);
}

}  // namespace

std::string PipeJoin(std::string_view message, std::string_view title) {
  // Bars inside the message are kept, so the title is what follows the last bar as long as it
  // holds none itself.
  return TrimRight(message) + "|" + std::string(title);
}

std::string DecodeStatus(std::string_view value, std::string_view name) {
  for (const WordKind& kind : kWordKinds) {
    if (name == kind.name) return DecodeWord(value, kind);
  }
  if (name == "ReturnCode") return DecodeReturnCode(value);
  return std::string();
}

}  // namespace kvr
