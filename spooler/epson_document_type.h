// EpsonDocumentType: the document type of the Epson document opened last, one value for the
// whole run. 0 at start; only the "ABRIRDOCUMENTO" request writes it; it decides whether the
// five requests with two records send their DNFH or their TIQUE record. Program thread only.
#pragma once

namespace kvr {

long& EpsonDocumentType();

// The DNFH rule: the document types 91, 901, 902, 903 and 907 take the DNFH records; every
// other value, 0 included, the TIQUE records.
bool IsDnfhDocumentType(long document_type);

}  // namespace kvr
