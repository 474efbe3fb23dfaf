// The Epson fiscal library's one entry, SCC: a command name and its parameter record (or none)
// in, the answer text out. FiscalPrinterEpson is its only caller. The program's implementation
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
};

}  // namespace kvr
