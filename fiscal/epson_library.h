// The Epson fiscal library's entry, SCC: a command name and its parameter record (or none) in,
// the answer text out; and the one question a program asks at start, which document the
// printer holds open. FiscalPrinterEpson is its only caller. The program's implementation
// is the emulated printer (epson_emulator.h); unit tests use a scripted fake. Program thread
// only; a call blocks until the answer is there.
#pragma once

#include <string>
#include <string_view>

#include "fiscal/epson_record.h"

namespace kvr {

class EpsonLibrary {
 public:
  virtual ~EpsonLibrary() = default;

  // `command`: the command's text; trailing spaces are not part of the name. `record`: null for
  // a command without parameters; otherwise its size, bytes and field description, valid only
  // during the call. Failures come back inside the answer text, which may be empty.
  virtual std::string SCC(std::string_view command, const EpsonRecord* record) = 0;

  // The type of the document the printer holds open now, 0 when none: a program that starts, or
  // takes over from another, while a document is open goes on with it.
  virtual long OpenDocumentType() { return 0; }
};

}  // namespace kvr
