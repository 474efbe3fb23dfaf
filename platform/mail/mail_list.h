// The lists of a mail as the sender writes them: recipient lists (addresses separated by commas
// or semicolons, an entry possibly "Display Name <address>", separators inside double quotes
// kept) and attachment lists (file names separated by commas, a quoted name may hold a comma).
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvr {

struct MailRecipient {
  std::string entry;    // as written, blanks around it dropped: goes into the header
  std::string address;  // the bare address: goes into the envelope
  std::string display;  // the display name before the angle brackets, without its quotes
};

// One entry: the address is what stands in angle brackets outside quotes, else the entry.
MailRecipient ParseRecipient(std::string_view entry);

// The entries of a recipient list; empty entries are dropped.
std::vector<MailRecipient> SplitRecipientList(std::string_view list);

// The file names of an attachment list, without their quotes; empty names are dropped.
std::vector<std::string> SplitAttachmentList(std::string_view list);

// Whether a text holds a control character (CR, LF, TAB, NUL …), which has no place in a header
// or an SMTP command.
bool HasControlCharacter(std::string_view text);

// Whether every byte of the text is ASCII.
bool IsAscii(std::string_view text);

// Whether an envelope address can go into an SMTP command as it is: not empty, and without
// blanks, angle brackets or control characters, which would change what the command says.
bool IsEnvelopeAddress(std::string_view address);

}  // namespace kvr
