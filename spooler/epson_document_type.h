// EpsonDocumentType: the document type of the Epson document opened last, one value for the
// whole run. The "ABRIRDOCUMENTO" request writes it, and so does following the document the
// printer holds open; it decides whether the five requests with two records send their DNFH or
// their TIQUE record. Program thread only.
#pragma once

#include "fiscal/epson_document_kinds.h"  // IsDnfhDocumentType, the rule it decides by
#include "fiscal/fiscal_printer_epson.h"

namespace kvr {

long& EpsonDocumentType();

// The type and the printer object follow the document the printer holds open, as if this
// program had opened it: at start, and when it takes over the table from another spooler.
void FollowOpenEpsonDocument(FiscalPrinterEpson& printer);

}  // namespace kvr
