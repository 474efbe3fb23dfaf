// What the emulated Epson printer remembers from one run of the program to the next, as a
// fiscal printer's memory outlives the program that drives it: the document numbers, the Z
// count, the fiscal day and the open document. Its file form is a few "key=value" lines under
// a title line, closed by a check line (a CRC-32 of the rest), at most kMaxFileSize bytes; a
// file is replaced whole (a temporary file, flushed, renamed over the old one), so a crash
// leaves either the old memory or the new one, never a mixture. A plain value.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kvr {

struct EpsonEmulatorState {
  // The largest amount the printer holds, in hundredths: anything beyond is its overflow.
  static constexpr long long kMaxAmount = 99'999'999'999;
  // Far more than the memory of every document type takes; a larger file is no memory.
  static constexpr std::size_t kMaxFileSize = 64 * 1024;

  struct Numbers {
    long requested = 0;  // the last number given to an opened document
    long approved = 0;
    long cancelled = 0;
    bool operator==(const Numbers&) const = default;
  };

  // The fiscal day.
  long z_number = 0;
  bool day_open = false;
  long day_documents = 0;
  long long day_total = 0;          // hundredths
  std::map<long, Numbers> numbers;  // by document type

  // The open document.
  bool open = false;
  long document_type = 0;
  long items = 0;
  long text_lines = 0;
  long long total = 0;  // hundredths
  long long vat = 0;
  long long paid = 0;

  bool operator==(const EpsonEmulatorState&) const = default;

  // The file form: the title line, the values, and a check line over all of it.
  std::string ToText() const;

  // The state a text holds, or nothing with the reason in `why` when the text is not one
  // that ToText writes (another title, a check that does not match, a missing or unknown key,
  // a value out of its range). `known_type` says which document types the printer opens. The
  // text of the build before, which had no check line, is still read: `unchecked` then says so.
  static std::optional<EpsonEmulatorState> FromText(std::string_view text, bool (*known_type)(long),
                                                    std::string& why, bool* unchecked = nullptr);

 private:
  std::string Body() const;
  static std::optional<EpsonEmulatorState> FromBody(std::string_view text, std::string_view title,
                                                    bool (*known_type)(long), std::string& why);
};

}  // namespace kvr
