#include "platform/mail/mail_list.h"

namespace kvr {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Splits at any of `separators` outside double quotes; pieces trimmed, empty ones dropped.
std::vector<std::string> SplitOutsideQuotes(std::string_view list, std::string_view separators) {
  std::vector<std::string> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    const bool end = i == list.size();
    if (!end && list[i] == '"') quoted = !quoted;
    if (end || (!quoted && separators.find(list[i]) != std::string_view::npos)) {
      const std::string_view piece = TrimBlanks(list.substr(start, i - start));
      if (!piece.empty()) pieces.emplace_back(piece);
      start = i + 1;
    }
  }
  return pieces;
}

// The address of an entry: what stands in the angle brackets outside quotes, else the entry.
std::string AddressOf(std::string_view entry) {
  bool quoted = false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '"') quoted = !quoted;
    if (!quoted && entry[i] == '<') {
      const std::size_t close = entry.find('>', i + 1);
      if (close == std::string_view::npos) break;
      return std::string(TrimBlanks(entry.substr(i + 1, close - i - 1)));
    }
  }
  return std::string(entry);
}

}  // namespace

MailRecipient ParseRecipient(std::string_view entry) {
  const std::string_view trimmed = TrimBlanks(entry);
  return {std::string(trimmed), AddressOf(trimmed)};
}

std::vector<MailRecipient> SplitRecipientList(std::string_view list) {
  std::vector<MailRecipient> recipients;
  for (const std::string& entry : SplitOutsideQuotes(list, ",;")) {
    recipients.push_back(ParseRecipient(entry));
  }
  return recipients;
}

std::vector<std::string> SplitAttachmentList(std::string_view list) {
  std::vector<std::string> names;
  for (const std::string& piece : SplitOutsideQuotes(list, ",")) {
    std::string name;
    for (char c : piece) {
      if (c != '"') name += c;
    }
    const std::string_view trimmed = TrimBlanks(name);
    if (!trimmed.empty()) names.emplace_back(trimmed);
  }
  return names;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

bool IsEnvelopeAddress(std::string_view address) {
  if (address.empty() || HasControlCharacter(address)) return false;
  return address.find_first_of(" <>") == std::string_view::npos;
}

}  // namespace kvr
