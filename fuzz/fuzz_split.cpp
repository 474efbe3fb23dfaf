// The "|" split of mail and SMS rows and the "," split of Epson pieces: any text, any delimiter
// position, gives pieces that join back to the text and fields cut to their widths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/data/text.h"
#include "spooler/request_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (char delimiter : {'|', ','}) {
    const auto pieces = kvr::SplitPieces(text, delimiter);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i != 0) joined += delimiter;
      joined += pieces[i];
    }
    if (joined != text) std::abort();
    if (!kvr::PieceAt(pieces, pieces.size() + 1).empty()) std::abort();
  }
  kvr::EmailRequest mail;
  kvr::RequestScan::FillEmailRequest(text, mail);
  if (mail.PEMAILSUBJECT.Value().size() != 255 || mail.PEMAILFILELIST.Value().size() != 8192) {
    std::abort();
  }
  kvr::SmsRequest sms;
  kvr::RequestScan::FillSmsRequest(text, sms);
  if (sms.MENSAJE.Value().size() != 255) std::abort();
  // The conversions at the table's edge never fail and always round-trip program text.
  const std::string program = kvr::Utf8ToWin1252(text);
  if (kvr::Utf8ToWin1252(kvr::Win1252ToUtf8(program)) != program) std::abort();
  return 0;
}
