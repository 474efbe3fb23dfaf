/*
 * Takes recipient and attachment lists apart and tests single texts for use in headers and
 * envelopes. Both list functions share SplitOutsideQuotes, which leaves the quotes in its pieces:
 * ParseRecipient needs them to find the real angle brackets, while SplitAttachmentList removes
 * them itself. Parsing reports no errors; an entry without a closed pair of brackets becomes its
 * own address, and IsEnvelopeAddress is the separate check for that.
 */
#include "platform/mail/mail_list.h"

namespace kvr {

namespace {

// The result is a view into `text` and must not outlive it.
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
  // Runs one step past the last character so that the final piece is closed by the same code;
  // `end` is tested before list[i] is read.
  for (std::size_t i = 0; i <= list.size(); ++i) {
    const bool end = i == list.size();
    // Backslashes are not looked at: an escaped quote toggles too, which evens out when such
    // quotes come in pairs. After an unclosed quote the rest of the list is one piece.
    if (!end && list[i] == '"') quoted = !quoted;
    if (end || (!quoted && separators.find(list[i]) != std::string_view::npos)) {
      const std::string_view piece = TrimBlanks(list.substr(start, i - start));
      if (!piece.empty()) pieces.emplace_back(piece);
      start = i + 1;
    }
  }
  return pieces;
}

// A display name without its double quotes, a backslash's escape undone.
std::string Unquoted(std::string_view name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string out;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    // A backslash right before the closing quote has nothing to escape and is kept.
    if (name[i] == '\\' && i + 2 < name.size()) ++i;
    out += name[i];
  }
  return out;
}

}  // namespace

MailRecipient ParseRecipient(std::string_view entry) {
  const std::string_view trimmed = TrimBlanks(entry);
  MailRecipient recipient{std::string(trimmed), std::string(trimmed), ""};
  // The address is what stands in angle brackets outside quotes; the display name before them.
  bool quoted = false;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == '"') quoted = !quoted;
    if (!quoted && trimmed[i] == '<') {
      const std::size_t close = trimmed.find('>', i + 1);
      // An unclosed bracket leaves the defaults: the whole entry as address, no display name.
      if (close == std::string_view::npos) break;
      recipient.address = TrimBlanks(trimmed.substr(i + 1, close - i - 1));
      recipient.display = Unquoted(TrimBlanks(trimmed.substr(0, i)));
      break;
    }
  }
  return recipient;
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
    // Trimmed again, since blanks from inside the quotes now stand at the edges: a quoted pair of
    // blanks ends up empty and is dropped.
    const std::string_view trimmed = TrimBlanks(name);
    if (!trimmed.empty()) names.emplace_back(trimmed);
  }
  return names;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsEnvelopeAddress(std::string_view address) {
  if (address.empty() || HasControlCharacter(address)) return false;
  // TAB need not be listed, as HasControlCharacter has already refused it.
  return address.find_first_of(" <>") == std::string_view::npos;
}

}  // namespace kvr
