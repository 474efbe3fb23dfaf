// The Hasar request mapping: one request row of the "Hasar" (or empty) template on the program's
// Hasar printer object. A method either sends the printer command of the same name or reads back
// what earlier answers left in the object (a field, a group member, a whole group, an element of
// a state table). Program thread only; a command blocks until the printer has answered.
#pragma once

#include <optional>
#include <string>

#include "fiscal/fiscal_printer_hasar.h"

namespace kvr {

// `method` is already upper-cased with its trailing spaces removed; `params` is the row's whole
// parameter text. Returns true and sets `answer` when a case matched; false (and `answer`
// untouched) otherwise. A command case that a stop cut short while its command cannot have
// changed the printer (FiscalPrinterHasar::RunAgain) matches with `answer` empty: the request
// may simply run again.
//
// A table read-back ("ESTADOAUXILIAR", "IMPRESORA", "FISCAL") whose parameter text is not a
// plain whole number from 1 to 16 (blanks around it allowed, digits only) matches and answers
// with the empty text: the writer learns that there is no such element, and nothing outside the
// table is read.
bool DispatchHasarMethod(FiscalPrinterHasar& printer, const std::string& method,
                         const std::string& params, std::optional<std::string>& answer);

}  // namespace kvr
