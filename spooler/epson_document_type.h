// EpsonDocumentType: the document type of the Epson document opened last, one value for the
// whole run. 0 at start; only the "ABRIRDOCUMENTO" request writes it; it decides whether the
// five requests with two records send their DNFH or their TIQUE record. Program thread only.
#pragma once

#include "fiscal/epson_document_kinds.h"  // IsDnfhDocumentType, the rule it decides by

namespace kvr {

long& EpsonDocumentType();

}  // namespace kvr
