#include "spooler/epson_document_type.h"

namespace kvr {

long& EpsonDocumentType() {
  static long document_type = 0;
  return document_type;
}

}  // namespace kvr
