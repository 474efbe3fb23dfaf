/*
 * Answers Epson commands without a printer: SCC finds the name in kCommands, runs that row's
 * handler and turns its Reply into the answer text. Commands that only ask run directly; the rest
 * go through Change, which saves state_ to the state file before the answer goes out and rolls it
 * back when Keep fails. SCC calls LoadState before it dispatches, so the file decides the
 * counters, the fiscal day and the open ticket. Members outside state_, such as the port, the
 * header lines and the clock offset, are not saved. Record keeps each exchange and logs it.
 */
#include "fiscal/epson_emulator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "fiscal/epson_document_kinds.h"
#include "fiscal/epson_return_codes.h"
#include "platform/data/regular_file.h"
#include "platform/data/text.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

namespace rc = epson_return;

constexpr auto kMaxAmount = static_cast<double>(EpsonEmulatorState::kMaxAmount);

// An amount in hundredths, or nothing when it is beyond what the printer holds.
std::optional<long long> Hundredths(double value) {
  // The test is a negated "within the limits" so that a NaN, which fails both comparisons, is
  // refused too. It comes before llround, whose result is unspecified when the value does not fit.
  // 1.10 becomes a little over 110 here and rounds to 110.
  const double hundredths = value * 100;
  if (!(hundredths <= kMaxAmount && hundredths >= -kMaxAmount)) return std::nullopt;
  return std::llround(hundredths);
}

// Handlers test the new total here before they store it, so a refused amount leaves the ticket as
// it was.
bool Fits(long long total) {
  return total <= EpsonEmulatorState::kMaxAmount && total >= -EpsonEmulatorState::kMaxAmount;
}

// Given to FromText when the memory is read, so that a type is judged there by the same table
// AbrirDocumento uses.
bool KnownType(long type) { return FindEpsonDocumentKind(type) != nullptr; }

// A decimal text: optional sign, digits, optional "." and more digits. Nothing else.
std::optional<double> ParseDecimal(std::string_view text) {
  // Leading spaces are skipped. Trailing ones would leave i short of the end and refuse the text,
  // so callers pass it trimmed on the right, as Parameters::Text does.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  // Counts the digits on both sides of the point, so "5." and ".5" pass while a lone "-" or "."
  // does not.
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    // For 12.34 the loop adds 3 x 0.1 and then 4 x 0.01 to the 12 already read.
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      value += (text[i] - '0') * scale;
      scale /= 10;
    }
  }
  // A double carries any fifteen decimal digits, so a longer number is refused rather than
  // silently altered. Text left over, such as the comma of "1,5", refuses it too: no part of a
  // number is taken for the whole.
  if (digits == 0 || digits > 15 || i != text.size()) return std::nullopt;
  return negative ? -value : value;
}

// The sign is taken off first because -5 / 100 is 0 and would lose it: -5 gives "-0.05", 12345
// gives "123.45".
std::string Money(long long hundredths) {
  const char* sign = hundredths < 0 ? "-" : "";
  const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
  char text[32];
  (void)std::snprintf(text, sizeof text, "%s%lld.%02lld", sign, magnitude / 100, magnitude % 100);
  return text;
}

// A value inside the answer must not cut it: "|" and "," would start a new section or element.
std::string AnswerValue(std::string_view text) {
  std::string value(text);
  for (char& c : value) {
    if (c == '|' || c == ',') c = ' ';
  }
  return TrimRight(value);
}

void AppendJsonString(std::string& out, std::string_view win1252) {
  out += '"';
  for (char c : Win1252ToUtf8(win1252)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escape[8];
      (void)std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The printer's clock: the machine's local time moved by the offset SetFechaHora set.
std::string FormatTime(long long offset, const char* format) {
  const std::time_t now = std::time(nullptr) + static_cast<std::time_t>(offset);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[16];
  // A format too long for the buffer gives 0 and leaves the buffer undefined.
  const std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so callers check it first: 0 or 13 would read outside it. February
// gives 29 for 2024 and 28 for 2023.
int DaysInMonth(int year, int month) {  // month 1 to 12
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// A command's parameters, found by field name through the record's description.
class EpsonEmulator::Parameters {
 public:
  // Borrows the record for the length of one SCC call. It may be null, for a command sent without
  // parameters.
  explicit Parameters(const EpsonRecord* record) : record_(record) {}

  // Tells whether the record describes the field at all, even if its text is blank. Handlers use
  // it to tell two forms of one command apart, such as an item from a line of text, or a Z range
  // from a date range.
  bool Has(std::string_view name) const {
    return record_ != nullptr && FindEpsonField(record_->Description(), name).has_value();
  }
  // Elements count from 1, and without a record the text is empty.
  std::string Text(std::string_view name, std::size_t element = 1) const {
    if (record_ == nullptr) return std::string();
    return TrimRight(EpsonFieldValue(record_->Description(), record_->Bytes(), name, element));
  }
  // Gives nothing for an absent field, an unreadable number or one with a fraction: "83" and
  // "83.0" give 83, "83.5" gives nothing. The fifteen digits ParseDecimal accepts bound the value
  // before the cast.
  std::optional<long> Whole(std::string_view name) const {
    if (!Has(name)) return std::nullopt;
    const std::string text = Text(name);
    std::optional<double> value = ParseDecimal(text);
    if (!value || *value != std::floor(*value)) return std::nullopt;
    return static_cast<long>(*value);
  }
  std::optional<double> Decimal(std::string_view name) const { return ParseDecimal(Text(name)); }

 private:
  const EpsonRecord* record_;
};

// Joins rows of the shared command list to their handlers. EpsonCommandNamed runs at compile time,
// so a misspelt name does not build, and SCC matches rows by address, not by text. A command of
// the list without a row here would be answered as unknown. The list's information flag decides
// the path: a handler that writes state_ under a true flag would bypass Change and its save.
const EpsonEmulator::CommandRow EpsonEmulator::kCommands[] = {
    {&EpsonCommandNamed("SetPort"), &EpsonEmulator::SetPort},
    {&EpsonCommandNamed("AbrirDocumento"), &EpsonEmulator::AbrirDocumento},
    {&EpsonCommandNamed("CargarDatosCliente"), &EpsonEmulator::CargarDatosCliente},
    {&EpsonCommandNamed("ImprimirItem"), &EpsonEmulator::ImprimirItem},
    {&EpsonCommandNamed("ImprimirVariasLineas"), &EpsonEmulator::ImprimirVariasLineas},
    {&EpsonCommandNamed("ImprimirSubTotal"), &EpsonEmulator::ImprimirSubTotal},
    {&EpsonCommandNamed("ImprimirDescuento"), &EpsonEmulator::ImprimirDescuento},
    {&EpsonCommandNamed("ImprimirOtrosTributos"), &EpsonEmulator::ImprimirOtrosTributos},
    {&EpsonCommandNamed("ImprimirPago"), &EpsonEmulator::ImprimirPago},
    {&EpsonCommandNamed("CerrarDocumento"), &EpsonEmulator::CerrarDocumento},
    {&EpsonCommandNamed("Cancelar"), &EpsonEmulator::Cancelar},
    {&EpsonCommandNamed("CerrarJornadaFiscal"), &EpsonEmulator::CerrarJornadaFiscal},
    {&EpsonCommandNamed("Informacion"), &EpsonEmulator::Informacion},
    {&EpsonCommandNamed("InformacionUltimaRespuesta"), &EpsonEmulator::InformacionUltimaRespuesta},
    {&EpsonCommandNamed("GetEncabezado"), &EpsonEmulator::GetEncabezado},
    {&EpsonCommandNamed("SetEncabezado"), &EpsonEmulator::SetEncabezado},
    {&EpsonCommandNamed("GetCola"), &EpsonEmulator::GetCola},
    {&EpsonCommandNamed("SetCola"), &EpsonEmulator::SetCola},
    {&EpsonCommandNamed("GetEstablecimiento"), &EpsonEmulator::GetEstablecimiento},
    {&EpsonCommandNamed("SetEstablecimiento"), &EpsonEmulator::SetEstablecimiento},
    {&EpsonCommandNamed("GetFechaHora"), &EpsonEmulator::GetFechaHora},
    {&EpsonCommandNamed("SetFechaHora"), &EpsonEmulator::SetFechaHora},
    {&EpsonCommandNamed("SetTasaIVAEstandar"), &EpsonEmulator::SetTasaIVAEstandar},
    {&EpsonCommandNamed("SetResponsabilidadIVA"), &EpsonEmulator::SetResponsabilidadIVA},
    {&EpsonCommandNamed("AvancePapel"), &EpsonEmulator::AvancePapel},
    {&EpsonCommandNamed("CortarPapel"), &EpsonEmulator::Plain},
    {&EpsonCommandNamed("AbrirCajon"), &EpsonEmulator::AbrirCajon},
    {&EpsonCommandNamed("TiqueTecnico"), &EpsonEmulator::TiqueTecnico},
    {&EpsonCommandNamed("AuditoriaFecha"), &EpsonEmulator::AuditoriaFecha},
    {&EpsonCommandNamed("DescargarReporteFecha"), &EpsonEmulator::DescargarReporte},
    {&EpsonCommandNamed("DescargarReportezeta"), &EpsonEmulator::DescargarReporte},
    {&EpsonCommandNamed("EmitirDuplicado"), &EpsonEmulator::EmitirDuplicado},
    {&EpsonCommandNamed("ObtenerEstado"), &EpsonEmulator::Plain},
    {&EpsonCommandNamed("ObtenerID"), &EpsonEmulator::ObtenerID},
    {&EpsonCommandNamed("InformacionEquipo"), &EpsonEmulator::InformacionEquipo},
    {&EpsonCommandNamed("InformacionCertificados"), &EpsonEmulator::InformacionCertificados},
    {&EpsonCommandNamed("InformacionMemoria"), &EpsonEmulator::InformacionMemoria},
    {&EpsonCommandNamed("GetFiscalizacion"), &EpsonEmulator::GetFiscalizacion},
    {&EpsonCommandNamed("GetSerializacion"), &EpsonEmulator::GetSerializacion},
};

// With an empty state_file the printer has no lasting memory: LoadState does nothing and Keep
// agrees to each change. Otherwise the file is read here already, so that damage is reported when
// the object is built and not at the first command.
EpsonEmulator::EpsonEmulator(std::string log_file, std::string state_file)
    : log_file_(std::move(log_file)), state_file_(std::move(state_file)) {
  tzset();  // the local time follows TZ as the process found it
  LoadState();
}

// A refusal is not an error to the caller but a return code inside the answer. The order matters:
// the handler runs, the answer is built from the state it left, and only then are last_code_ and
// last_closed_ renewed, since InformacionUltimaRespuesta has to report the command before it.
std::string EpsonEmulator::SCC(std::string_view command, const EpsonRecord* record) {
  const std::string name = TrimRight(command);
  const Parameters parameters(record);
  std::string answer;
  const EpsonCommand* known = FindEpsonCommand(name);
  // SetPort is the one command let through without a port, since it is what sets one. An unknown
  // name has a null row and so gets the port status as well.
  if (known != &EpsonCommandNamed("SetPort") && port_ == 0) {
    // Nothing reaches a printer on no port: only the port status comes back.
    answer = "EstadoPuerto,2";
  } else {
    // The memory is the file's: another spooler on this folder may have changed it meanwhile.
    LoadState();
    // Stays as it is when no row matches. An unknown command therefore gets this code, and it
    // becomes the last response like that of a command that changes something.
    Reply reply{rc::kUnknownCommand, {}};
    bool information = false;  // it only asks: InformacionUltimaRespuesta looks past it
    for (const CommandRow& row : kCommands) {
      if (known != nullptr && row.command == known) {
        information = known->information;
        reply = information ? (this->*row.handler)(parameters) : Change(row, parameters);
        break;
      }
    }
    // The port is looked at again because SetPort may just have cleared it.
    answer = port_ == 0 ? std::string("EstadoPuerto,2") : Answer(reply);
    // Only a command that closed a document leaves last_closed_ standing. A close whose save
    // failed comes back from Change without the closed mark, so the document its handler had
    // already stored is dropped here.
    if (!information) {
      last_code_ = reply.return_code;
      if (!reply.closed) last_closed_.reset();
    }
  }
  // Cleared once the answer is built, so the open drawer shows in the answer to AbrirCajon and in
  // no later one.
  drawer_open_ = false;
  Record(name, record, answer);
  return answer;
}

// A change of the memory is on the disk before it is answered. One that cannot be kept is
// undone and refused as the printer refuses it, so that no number is given twice and no close
// is answered that was not recorded.
EpsonEmulator::Reply EpsonEmulator::Change(const CommandRow& row, const Parameters& p) {
  // Handlers write straight into state_, so a copy of the whole state is the undo. Members outside
  // it, such as the header lines or last_closed_, are not rolled back by this.
  const EpsonEmulatorState before = state_;
  Reply reply = (this->*row.handler)(p);
  // Refusals and commands that touch nothing in state_ end here without a write, so they are
  // answered normally even while the file cannot be used.
  if (state_ == before) return reply;
  std::string why;
  if (Keep(why)) return reply;
  state_ = before;
  // An empty reason means the failure has been traced before; the command is refused all the same.
  if (!why.empty()) {
    Trace("Epson printer memory " + state_file_ + " " + why + ": " +
          std::string(row.command->name) + " is refused (308)");
  }
  return {rc::kFiscalMemoryFailure, {}};
}

// Brings state_ in line with the file. Text that has not changed returns early, a usable or
// missing file replaces state_, and anything else sets damage_, which makes Keep refuse until a
// later call finds the file usable or gone.
void EpsonEmulator::LoadState() {
  if (state_file_.empty()) return;
  std::string text;
  const FileStatus read = ReadWholeFile(state_file_, EpsonEmulatorState::kMaxFileSize, text);
  // The shortcut needs a good earlier read. After damage, even a file equal to saved_state_ goes
  // the full way, so that damage_ is cleared.
  if (damage_.empty() && !saved_state_.empty()) {
    // As this printer left it; one gone meanwhile is written again at the next change.
    if (read.missing() || (read.ok() && text == saved_state_)) return;
  }
  std::string why = read.why();
  std::optional<EpsonEmulatorState> state;
  bool unchecked = false;
  if (read.missing()) {
    state.emplace();         // a printer that has never worked
    text = state->ToText();  // and writes nothing until it changes
  } else if (read.ok()) {
    state = EpsonEmulatorState::FromText(text, KnownType, why, &unchecked);
  }
  if (!state) {
    // Used for nothing and never written over: a person looks at it first.
    if (damage_ != why) {
      Trace("Epson printer memory " + state_file_ + " cannot be used (" + why +
            "): every command that changes the printer is refused (308) until the file is "
            "moved away");
      damage_reported_ = false;
    }
    // state_ keeps what it last held, so commands that only ask go on answering from it.
    damage_ = why;
    return;
  }
  // Reached only with a state to use, so damage that stood until now is over. A first start
  // without a file has no damage and traces nothing.
  if (!damage_.empty()) {
    Trace("Epson printer memory " + state_file_ +
          (read.missing() ? " is gone: the printer starts as a new one" : " is usable again"));
  }
  damage_.clear();
  state_ = *state;
  // This is the text as read, not a fresh ToText: the next LoadState compares it with the file,
  // and Keep compares it with the new text to see whether a write is needed.
  saved_state_ = std::move(text);
  // The memory of the build before is written again at once, with its check.
  if (unchecked && !Keep(why) && !why.empty()) {
    Trace("Epson printer memory " + state_file_ + " " + why);
  }
}

// Writes state_ to the file when its text differs from saved_state_. On false the change was not
// kept, and why is filled only if this failure has not been reported yet, so a run of refused
// commands does not fill the trace.
bool EpsonEmulator::Keep(std::string& why) {
  why.clear();
  if (state_file_.empty()) return true;
  if (!damage_.empty()) {
    // Said at start, and once more at the first command it refuses.
    if (!damage_reported_) why = "cannot be used (" + damage_ + ")";
    damage_reported_ = true;
    return false;
  }
  std::string text = state_.ToText();
  if (text == saved_state_) return true;
  if (const FileStatus saved = ReplaceFile(state_file_, text); !saved.ok()) {
    // Said once until a save succeeds again.
    if (!save_failing_) why = "cannot be written (" + saved.why() + ")";
    save_failing_ = true;
    return false;
  }
  save_failing_ = false;
  // Set only after the write succeeded. Set earlier, a failed write would pass for a saved one and
  // the next Keep would skip it.
  saved_state_ = std::move(text);
  return true;
}

long EpsonEmulator::OpenDocumentType() {
  // Another spooler on this folder may have opened or closed a document since the last command.
  LoadState();
  return state_.open ? state_.document_type : 0;
}

// Sections are parted by "|", and each is a label, a comma and a value. An open type 83 ticket
// starts "EstadoPuerto,0|EstadoFiscal,C081|EstadoImpresora,0000", then come the return code and
// the handler's values. Only those values go through AnswerValue, so labels must hold neither
// separator.
std::string EpsonEmulator::Answer(const Reply& reply) const {
  std::string answer = "EstadoPuerto,0|EstadoFiscal," + FiscalWord() + "|EstadoImpresora," +
                       PrinterWord() + "|CodigoRetorno," + std::string(reply.return_code);
  for (const auto& [label, value] : reply.values) answer += "|" + label + "," + AnswerValue(value);
  return answer;
}

// The third character is 8 while the fiscal day is open and the fourth is the open document's
// status digit: a type 83 ticket gives C081, an open day without a document C080, a closed day
// C000.
std::string EpsonEmulator::FiscalWord() const {
  // Fiscal mode, valid certificates, no technical mode; memories in perfect state.
  const unsigned day = state_.day_open ? 0x8 : 0x0;
  const EpsonDocumentKind* kind =
      state_.open ? FindEpsonDocumentKind(state_.document_type) : nullptr;
  char word[8];
  (void)std::snprintf(word, sizeof word, "C0%X%X", day, kind ? kind->status_digit : 0u);
  return word;
}

std::string EpsonEmulator::PrinterWord() const {
  // Online, no error, cover closed, receipt roll, paper in every station.
  return drawer_open_ ? "1000" : "0000";
}

bool EpsonEmulator::IsFiscalDocument() const {
  const EpsonDocumentKind* kind = FindEpsonDocumentKind(state_.document_type);
  return kind != nullptr && !kind->dnfh;
}

// Takes the record apart into pairs of name and text. A field with several elements gives one pair
// for each, named like LINEATEXTO(2); a single one keeps its bare name.
void EpsonEmulator::Record(std::string_view command, const EpsonRecord* record,
                           const std::string& answer) {
  ReceivedCommand received;
  received.command = command;
  received.answer = answer;
  if (record != nullptr) {
    received.size = record->Size();
    for (const EpsonField& field : record->Description()) {
      for (std::size_t element = 1; element <= field.elements; ++element) {
        std::string name(field.name);
        if (field.elements > 1) name += "(" + std::to_string(element) + ")";
        received.fields.emplace_back(
            name, TrimRight(EpsonFieldValue(record->Description(), record->Bytes(), field.name,
                                            element)));
      }
    }
  }
  // Logged before the move below empties received. The deque then drops its oldest entry once it
  // holds more than kKeptCommands.
  AppendToLog(received);
  received_.push_back(std::move(received));
  if (received_.size() > kKeptCommands) received_.pop_front();
}

// Adds one JSON object per line, with the fields in the record's order. The file is opened in
// append mode and closed again for each command, so the log can be read while the printer runs.
void EpsonEmulator::AppendToLog(const ReceivedCommand& received) const {
  if (log_file_.empty()) return;
  std::string line = "{\"command\":";
  AppendJsonString(line, received.command);
  line += ",\"size\":" + std::to_string(received.size) + ",\"fields\":{";
  bool first = true;
  for (const auto& [name, value] : received.fields) {
    if (!first) line += ',';
    first = false;
    AppendJsonString(line, name);
    line += ':';
    AppendJsonString(line, value);
  }
  line += "},\"answer\":";
  AppendJsonString(line, received.answer);
  line += "}\n";
  // A log that cannot be written is the observer's loss, never the printer's.
  if (std::FILE* file = std::fopen(log_file_.c_str(), "ab")) {
    (void)std::fwrite(line.data(), 1, line.size(), file);
    (void)std::fclose(file);
  }
}

// A missing, unreadable or non-positive port or speed closes the port instead of being refused:
// port_ becomes 0 and SCC answers with the port status alone, whatever code is returned here.
EpsonEmulator::Reply EpsonEmulator::SetPort(const Parameters& p) {
  const auto port = p.Whole("PORT");
  const auto baud = p.Whole("BAUDRATE");
  if (!port || *port <= 0 || !baud || *baud <= 0) {
    port_ = 0;
    return {rc::kSuccess, {}};
  }
  port_ = static_cast<std::uint8_t>(*port);
  baud_rate_ = static_cast<std::int32_t>(*baud);
  return {rc::kSuccess,
          {{"Puerto", std::to_string(port_)}, {"Velocidad", std::to_string(baud_rate_)}}};
}

// Opening uses up a number at once: with requested at 78 the document gets 79, and CerrarDocumento
// or Cancelar later copies 79 into approved or cancelled. It also opens the fiscal day, which only
// a Z report ends.
EpsonEmulator::Reply EpsonEmulator::AbrirDocumento(const Parameters& p) {
  if (state_.open) return {rc::kInvalidForState, {}};
  const auto type = p.Whole("TIPODOCUMENTO");
  if (!type || FindEpsonDocumentKind(*type) == nullptr) return {rc::kInvalidDocumentType, {}};
  state_.open = true;
  state_.day_open = true;
  state_.document_type = *type;
  // Closing and cancelling leave the old figures in place, so a new document has to start them
  // from zero.
  state_.items = state_.text_lines = 0;
  state_.total = state_.vat = state_.paid = 0;
  EpsonEmulatorState::Numbers& numbers = state_.numbers[state_.document_type];
  ++numbers.requested;
  return {rc::kSuccess, {{"NumeroComprobante", std::to_string(numbers.requested)}}};
}

// Taken only between documents, so the customer is loaded before the document is opened.
EpsonEmulator::Reply EpsonEmulator::CargarDatosCliente(const Parameters& p) {
  if (state_.open) return {rc::kInvalidForState, {}};
  customer_ = p.Text("NOMBRELINEA01");
  return {rc::kSuccess, {}};
}

EpsonEmulator::Reply EpsonEmulator::ImprimirItem(const Parameters& p) {
  if (!state_.open) return {rc::kInvalidForState, {}};
  // This test comes before the one on payments, so lines of text are still accepted after a
  // payment.
  if (!p.Has("CANTIDAD")) {  // a line of text
    ++state_.text_lines;
    return {rc::kSuccess, {}};
  }
  if (state_.paid > 0) return {rc::kItemAfterPayment, {}};
  // The checks all come before the first write to state_. Change compares states and does not look
  // at the return code, so a refusal that had already altered something would be saved.
  const auto quantity = p.Decimal("CANTIDAD");
  if (!quantity || *quantity <= 0) return {rc::kInvalidQuantity, {}};
  const auto price = p.Decimal("PRECIOUNITARIO");
  if (!price || *price < 0) return {rc::kInvalidUnitPrice, {}};
  double rate = 0;
  // A blank rate counts as 0, whereas one that is present but unreadable is refused.
  if (!p.Text("TASAIVA").empty()) {
    const auto given = p.Decimal("TASAIVA");
    if (!given || *given < 0 || *given > 100) return {rc::kInvalidVatRate, {}};
    rate = *given;
  }
  // The product is rounded once, half away from zero: 1.5 x 2.25 = 3.375 becomes 338 hundredths.
  const auto amount = Hundredths(*quantity * *price);
  if (!amount || !Fits(state_.total + *amount)) return {rc::kOverflow, {}};
  ++state_.items;
  state_.total += *amount;
  // Prices include VAT, as on a consumer's ticket.
  state_.vat += std::llround(static_cast<double>(*amount) * rate / (100 + rate));
  return {rc::kSuccess, {{"Subtotal", Money(state_.total)}}};
}

EpsonEmulator::Reply EpsonEmulator::ImprimirVariasLineas(const Parameters& p) {
  if (!state_.open) return {rc::kInvalidForState, {}};
  // Blank elements do not count as printed lines.
  for (std::size_t line = 1; line <= 30; ++line) {
    if (!p.Text("LINEATEXTO", line).empty()) ++state_.text_lines;
  }
  return {rc::kSuccess, {}};
}

EpsonEmulator::Reply EpsonEmulator::ImprimirSubTotal(const Parameters&) {
  if (!state_.open) return {rc::kInvalidForState, {}};
  return {rc::kSuccess,
          {{"Subtotal", Money(state_.total)},
           {"IVA", Money(state_.vat)},
           {"Items", std::to_string(state_.items)}}};
}

EpsonEmulator::Reply EpsonEmulator::ImprimirDescuento(const Parameters& p) {
  if (!state_.open) return {rc::kInvalidForState, {}};
  if (state_.items == 0) return {rc::kInvalidForState, {}};
  const auto amount = p.Decimal("MONTODESCUENTOAJUSTE");
  if (!amount) return {rc::kInvalidField, {}};
  // A discount lowers the total; an amount below zero would raise it.
  if (*amount < 0) return {rc::kNumberOutOfRange, {}};
  const auto hundredths = Hundredths(*amount);
  if (!hundredths || !Fits(state_.total - *hundredths)) return {rc::kOverflow, {}};
  // A discount equal to the total is allowed and brings the ticket to 0.00; a larger one would
  // make the total negative.
  if (*hundredths > state_.total) return {rc::kDiscountAboveSubtotal, {}};
  state_.total -= *hundredths;
  return {rc::kSuccess, {{"Subtotal", Money(state_.total)}}};
}

// Raises the total without adding an item, so a fiscal document holding only such amounts can
// still be neither paid nor closed.
EpsonEmulator::Reply EpsonEmulator::ImprimirOtrosTributos(const Parameters& p) {
  if (!state_.open) return {rc::kInvalidForState, {}};
  const auto amount = p.Decimal("MONTO");
  if (!amount || *amount < 0) return {rc::kInvalidField, {}};
  const auto hundredths = Hundredths(*amount);
  if (!hundredths || !Fits(state_.total + *hundredths)) return {rc::kOverflow, {}};
  state_.total += *hundredths;
  return {rc::kSuccess, {{"Subtotal", Money(state_.total)}}};
}

EpsonEmulator::Reply EpsonEmulator::ImprimirPago(const Parameters& p) {
  if (!state_.open) return {rc::kInvalidForState, {}};
  if (state_.items == 0 && IsFiscalDocument()) return {rc::kPaymentBeforeItem, {}};
  const auto amount = p.Decimal("MONTODEPAGO");
  if (!amount || *amount <= 0) return {rc::kInvalidPaymentAmount, {}};
  const auto hundredths = Hundredths(*amount);
  if (!hundredths || !Fits(state_.paid + *hundredths)) return {rc::kOverflow, {}};
  state_.paid += *hundredths;
  // Payments add up, and at most one of the two figures is above zero. On a total of 121.00, a
  // payment of 100.00 leaves 21.00 to pay, and a second one of 50.00 gives 29.00 in change.
  const long long rest = state_.total > state_.paid ? state_.total - state_.paid : 0;
  const long long change = state_.paid > state_.total ? state_.paid - state_.total : 0;
  return {rc::kSuccess, {{"Restante", Money(rest)}, {"Vuelto", Money(change)}}};
}

EpsonEmulator::Reply EpsonEmulator::CerrarDocumento(const Parameters&) {
  if (!state_.open) return {rc::kInvalidForState, {}};
  if (state_.items == 0 && IsFiscalDocument()) return {rc::kDocumentWithoutItems, {}};
  if (IsFiscalDocument() && state_.paid < state_.total) return {rc::kPaymentShort, {}};
  EpsonEmulatorState::Numbers& numbers = state_.numbers[state_.document_type];
  numbers.approved = numbers.requested;
  // The change is not in this reply; it is kept for InformacionUltimaRespuesta, which reports it
  // as Vuelto.
  const Closed closed{state_.document_type, numbers.approved, state_.total, state_.vat,
                      state_.paid > state_.total ? state_.paid - state_.total : 0};
  last_closed_ = closed;
  ++state_.day_documents;
  state_.day_total += state_.total;
  state_.open = false;
  // The final true marks the reply as one that closed a document; without it SCC would drop
  // last_closed_.
  return {rc::kSuccess,
          {{"Tipo", std::to_string(closed.type)},
           {"Total", Money(closed.total)},
           {"IVA", Money(closed.vat)},
           {"NumeroComprobante", std::to_string(closed.number)}},
          true};
}

// The number stays used, and the next document of the type takes the one after it. The day's count
// and total are left alone, since only a close adds to them.
EpsonEmulator::Reply EpsonEmulator::Cancelar(const Parameters&) {
  if (!state_.open) return {rc::kInvalidForState, {}};
  EpsonEmulatorState::Numbers& numbers = state_.numbers[state_.document_type];
  numbers.cancelled = numbers.requested;
  state_.open = false;
  return {rc::kSuccess,
          {{"Tipo", std::to_string(state_.document_type)},
           {"Total", Money(state_.total)},
           {"IVA", Money(state_.vat)},
           {"NumeroComprobante", std::to_string(numbers.cancelled)}}};
}

EpsonEmulator::Reply EpsonEmulator::CerrarJornadaFiscal(const Parameters& p) {
  const std::string type = ToUpper(p.Text("TIPOREPORTE"));
  if (type != "Z" && type != "X") return {rc::kInvalidReportType, {}};
  if (state_.open) return {rc::kZReportWithDocumentOpen, {}};
  // Copied before a Z clears them, because the reply still has to show them.
  const long documents = state_.day_documents;
  const long long total = state_.day_total;
  // Both reports show the number after the last Z: with z_number at 1234 an X shows 1235 each time
  // it is asked for, and the Z that follows takes 1235.
  long number = state_.z_number + 1;
  if (type == "Z") {
    state_.z_number = number;
    state_.day_open = false;
    state_.day_documents = 0;
    state_.day_total = 0;
  }
  return {rc::kSuccess,
          {{"Reporte", type},
           {"Documentos", std::to_string(documents)},
           {"Total", Money(total)},
           {"Numero", std::to_string(number)}}};
}

EpsonEmulator::Reply EpsonEmulator::Informacion(const Parameters& p) {
  const long type = p.Whole("TIPODOCUMENTO").value_or(0);
  // Uses count and at rather than operator[], which would add an empty entry. This command runs
  // outside Change, so state_ would then differ from the file.
  const EpsonEmulatorState::Numbers numbers =
      state_.numbers.count(type) ? state_.numbers.at(type) : EpsonEmulatorState::Numbers{};
  return {rc::kSuccess,
          {{"UltimoCierreZ", std::to_string(state_.z_number)},
           {"Fecha", FormatTime(time_offset_, "%y%m%d")},
           {"Hora", FormatTime(time_offset_, "%H%M%S")},
           {"Tipo", std::to_string(type)},
           {"UltimoSolicitado", std::to_string(numbers.requested)},
           {"UltimoAprobado", std::to_string(numbers.approved)},
           {"UltimoCancelado", std::to_string(numbers.cancelled)}}};
}

EpsonEmulator::Reply EpsonEmulator::InformacionUltimaRespuesta(const Parameters&) {
  Reply reply{
      last_code_,
      {{"NumeroAprobado", ""}, {"Tipo", ""}, {"MontoTotal", ""}, {"MontoIVA", ""}, {"Vuelto", ""}}};
  // A refused command, or one that closed nothing, leaves the document values empty.
  if (last_closed_) {
    const Closed& c = *last_closed_;
    // In the order of the labels above, since the loop pairs them by position.
    const std::string values[] = {std::to_string(c.number), std::to_string(c.type), Money(c.total),
                                  Money(c.vat), Money(c.change)};
    for (std::size_t i = 0; i < reply.values.size(); ++i) reply.values[i].second = values[i];
  }
  return reply;
}

// Reads or sets one line of the header, trailer or establishment text; both answer with the line
// as it now stands, blank if never set. The maps are not part of state_, so setting a line writes
// no file and the lines last only as long as this object.
EpsonEmulator::Reply EpsonEmulator::TextLine(std::map<long, std::string>& lines,
                                             const Parameters& p, bool set) {
  const auto line = p.Whole("LINEA");
  if (!line || *line < 1 || *line > kTextLines) return {rc::kLineOutOfRange, {}};
  if (set) {
    if (state_.open) return {rc::kConfigurationWithDocumentOpen, {}};
    lines[*line] = p.Text("TEXTO");
  }
  const auto found = lines.find(*line);
  return {rc::kSuccess,
          {{"Linea", std::to_string(*line)},
           {"Texto", found == lines.end() ? std::string() : found->second}}};
}

EpsonEmulator::Reply EpsonEmulator::GetEncabezado(const Parameters& p) {
  return TextLine(header_, p, false);
}
EpsonEmulator::Reply EpsonEmulator::SetEncabezado(const Parameters& p) {
  return TextLine(header_, p, true);
}
EpsonEmulator::Reply EpsonEmulator::GetCola(const Parameters& p) {
  return TextLine(trailer_, p, false);
}
EpsonEmulator::Reply EpsonEmulator::SetCola(const Parameters& p) {
  return TextLine(trailer_, p, true);
}
EpsonEmulator::Reply EpsonEmulator::GetEstablecimiento(const Parameters& p) {
  return TextLine(establishment_, p, false);
}
EpsonEmulator::Reply EpsonEmulator::SetEstablecimiento(const Parameters& p) {
  return TextLine(establishment_, p, true);
}

EpsonEmulator::Reply EpsonEmulator::GetFechaHora(const Parameters&) {
  return {rc::kSuccess,
          {{"Fecha", FormatTime(time_offset_, "%y%m%d")},
           {"Hora", FormatTime(time_offset_, "%H%M%S")}}};
}

// Keeps the time as an offset from the machine's clock, so the printer's time goes on running: a
// clock set one hour ahead stores 3600.
EpsonEmulator::Reply EpsonEmulator::SetFechaHora(const Parameters& p) {
  if (state_.day_open) return {rc::kConfigurationWithDayOpen, {}};
  const std::string date = p.Text("FECHA");
  const std::string time = p.Text("HORA");
  // Exactly six digits, so the stoi calls below cannot throw.
  auto digits = [](const std::string& text) {
    return text.size() == 6 && text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(date)) return {rc::kInvalidDate, {}};
  if (!digits(time)) return {rc::kInvalidTime, {}};
  std::tm parts{};
  // Two-digit years count from 2000 and tm_year from 1900, so 24 gives 124.
  parts.tm_year = 100 + std::stoi(date.substr(0, 2));
  parts.tm_mon = std::stoi(date.substr(2, 2)) - 1;
  parts.tm_mday = std::stoi(date.substr(4, 2));
  parts.tm_hour = std::stoi(time.substr(0, 2));
  parts.tm_min = std::stoi(time.substr(2, 2));
  parts.tm_sec = std::stoi(time.substr(4, 2));
  // mktime would quietly carry 31 April over to 1 May, so the ranges are checked by hand. The
  // month is tested first because DaysInMonth indexes by it: 240229 passes, 230229 is refused.
  if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 ||
      parts.tm_mday > DaysInMonth(1900 + parts.tm_year, parts.tm_mon + 1)) {
    return {rc::kDateOutOfRange, {}};
  }
  if (parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 59)
    return {rc::kTimeOutOfRange, {}};
  parts.tm_isdst = -1;  // whatever the zone's rule is on that day
  const std::time_t set = std::mktime(&parts);
  if (set == static_cast<std::time_t>(-1)) return {rc::kDateOutOfRange, {}};
  time_offset_ = static_cast<long long>(set) - std::time(nullptr);
  return {rc::kSuccess, {}};
}

// The number serves only the range check; the text is what is stored and echoed, so "21.00" keeps
// its form.
EpsonEmulator::Reply EpsonEmulator::SetTasaIVAEstandar(const Parameters& p) {
  const auto rate = p.Decimal("TASADEIVAESTANDAR");
  if (!rate || *rate < 0 || *rate > 100) return {rc::kInvalidStandardVatRate, {}};
  standard_vat_rate_ = p.Text("TASADEIVAESTANDAR");
  return {rc::kSuccess, {{"TasaIVA", standard_vat_rate_}}};
}

EpsonEmulator::Reply EpsonEmulator::SetResponsabilidadIVA(const Parameters& p) {
  if (state_.day_open) return {rc::kVatResponsibilityChange, {}};
  vat_responsibility_ = p.Text("RESPONSABILIDADANTEELIVA");
  return {rc::kSuccess, {}};
}

EpsonEmulator::Reply EpsonEmulator::AvancePapel(const Parameters& p) {
  const auto lines = p.Whole("LINEAS");
  if (!lines || *lines < 1 || *lines > 99) return {rc::kNumberOutOfRange, {}};
  return {rc::kSuccess, {}};
}

EpsonEmulator::Reply EpsonEmulator::AbrirCajon(const Parameters&) {
  drawer_open_ = true;
  return {rc::kSuccess, {}};
}

EpsonEmulator::Reply EpsonEmulator::TiqueTecnico(const Parameters&) {
  if (state_.open) return {rc::kInvalidForState, {}};
  return {rc::kSuccess, {}};
}

// Adds the refusal while a document is open, which the two download commands do not have.
EpsonEmulator::Reply EpsonEmulator::AuditoriaFecha(const Parameters& p) {
  if (state_.open) return {rc::kInvalidForState, {}};
  return DescargarReporte(p);
}

// A record that describes ZINICIAL, even a blank one, is read as a range of Z numbers, any other
// as dates. Only the start must have been reached: with z_number at 10, 8 to 20 passes and 11 to
// 20 does not.
EpsonEmulator::Reply EpsonEmulator::DescargarReporte(const Parameters& p) {
  if (p.Has("ZINICIAL")) {
    const auto first = p.Whole("ZINICIAL");
    const auto last = p.Whole("ZFINAL");
    if (!first || !last || *first < 1 || *first > *last) return {rc::kInvalidZRange, {}};
    if (*first > state_.z_number) return {rc::kNoZReportInRange, {}};
    return {rc::kSuccess, {{"Desde", std::to_string(*first)}, {"Hasta", std::to_string(*last)}}};
  }
  const std::string first = p.Text("FECHAINICIAL");
  const std::string last = p.Text("FECHAFINAL");
  // Dates are compared as text, which follows the calendar for values written yymmdd: 240131 comes
  // before 240201.
  if (first.empty() || last.empty() || first > last) return {rc::kInvalidDateRange, {}};
  return {rc::kSuccess, {{"Desde", first}, {"Hasta", last}}};
}

EpsonEmulator::Reply EpsonEmulator::EmitirDuplicado(const Parameters& p) {
  const auto type = p.Whole("TIPODOCUMENTO");
  if (!type || FindEpsonDocumentKind(*type) == nullptr) return {rc::kInvalidDocumentType, {}};
  const auto number = p.Whole("NUMERODOCUMENTO");
  // A type never opened has no approved number, so each request for it is refused. Looking it up
  // with operator[] would add an entry, and Change would then write the file for a command that
  // changes nothing.
  const long approved = state_.numbers.count(*type) ? state_.numbers.at(*type).approved : 0;
  if (!number || *number < 1 || *number > approved) return {rc::kNumberOutOfRange, {}};
  return {rc::kSuccess, {{"Duplicado", std::to_string(*number)}}};
}

// Serves the commands with nothing to check or report: their answer is the status words and the
// return code.
EpsonEmulator::Reply EpsonEmulator::Plain(const Parameters&) { return {rc::kSuccess, {}}; }

EpsonEmulator::Reply EpsonEmulator::ObtenerID(const Parameters&) {
  return {rc::kSuccess, {{"ID", "EMU0000001"}}};
}

EpsonEmulator::Reply EpsonEmulator::InformacionEquipo(const Parameters&) {
  return {rc::kSuccess, {{"Modelo", "TM-T900FA (emulada)"}, {"Firmware", "2.00"}}};
}

EpsonEmulator::Reply EpsonEmulator::InformacionCertificados(const Parameters&) {
  return {rc::kSuccess, {{"Certificado", "Valido"}, {"Vencimiento", "391231"}}};
}

EpsonEmulator::Reply EpsonEmulator::InformacionMemoria(const Parameters&) {
  return {rc::kSuccess,
          {{"CierresZ", std::to_string(state_.z_number)},
           {"CierresZLibres", std::to_string(3650 - state_.z_number)}}};
}

EpsonEmulator::Reply EpsonEmulator::GetFiscalizacion(const Parameters&) {
  return {rc::kSuccess, {{"CUIT", "20000000001"}, {"PuntoDeVenta", "1"}}};
}

EpsonEmulator::Reply EpsonEmulator::GetSerializacion(const Parameters&) {
  return {rc::kSuccess, {{"NumeroSerie", "EMU0000001"}}};
}

// An unset variable gives an empty name, which AppendToLog takes as no log.
std::string EpsonEmulator::LogFileFromEnvironment() {
  const char* log_file = std::getenv("KVR_EPSON_LOG");
  return log_file != nullptr ? log_file : "";
}

}  // namespace kvr
