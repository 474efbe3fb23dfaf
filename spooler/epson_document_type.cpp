#include "spooler/epson_document_type.h"

namespace kvr {

namespace {

constexpr long kDnfhDocumentTypes[] = {91, 901, 902, 903, 907};

}  // namespace

long& EpsonDocumentType() {
  static long document_type = 0;
  return document_type;
}

bool IsDnfhDocumentType(long document_type) {
  for (long dnfh : kDnfhDocumentTypes) {
    if (dnfh == document_type) return true;
  }
  return false;
}

}  // namespace kvr
