// The Epson request mapping: carries out one request of template "Epson" or "SAMS" on the
// program's FiscalPrinterEpson and returns the answer that the scan stores. A request sends one
// printer command (its record filled from the parameter image, or numbers or a text taken from
// the parameters, or nothing) or reads back a field that earlier commands left in the printer
// object. A method that matches no case answers with the empty text and touches nothing.
//
// Numbers taken from the parameters (a piece, or the whole text) are read as a whole number:
// leading and trailing blanks ignored, an optional sign, then the digits up to the first other
// character ("12abc" and "12.7" read 12, "abc" and the empty text 0, values beyond 32 bits are
// clamped). A port number is passed as a BYTE by keeping its low byte (256 gives 0, -1 gives
// 255). Program thread only.
#pragma once

#include <string>

#include "fiscal/fiscal_printer_epson.h"
#include "platform/data/json_class.h"

namespace kvr {

// `method`: as the scan passes it; `parameters`: the request's whole parameter text. The method
// comes first, as it does for the Hasar mapping.
std::string CheckFiscalEpson(FiscalPrinterEpson& printer, const std::string& method,
                             const std::string& parameters);

// The method table, run with the per-call objects of CheckFiscalEpson; leaves the answer in
// `answer` (untouched when no case runs).
void DispatchEpsonMethod(FiscalPrinterEpson& printer, JSONClass& json, const std::string& method,
                         const std::string& parameters, std::string& answer);

}  // namespace kvr
