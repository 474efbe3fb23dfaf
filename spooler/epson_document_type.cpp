#include "spooler/epson_document_type.h"

namespace kvr {

long& EpsonDocumentType() {
  static long document_type = 0;
  return document_type;
}

void FollowOpenEpsonDocument(FiscalPrinterEpson& printer) {
  EpsonDocumentType() = printer.FollowOpenDocument();
}

}  // namespace kvr
