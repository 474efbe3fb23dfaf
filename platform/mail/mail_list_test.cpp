/*
 * Checks the list splitting, the display names and the envelope test, mostly through tables of an
 * input and its expected result. Recipient rows compare the entry as written together with the
 * address taken from it, so a change that tidies the entry fails as well. Display names have a
 * test of their own.
 */
#include "platform/mail/mail_list.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

struct RecipientCase {
  const char* list;
  std::vector<std::pair<std::string, std::string>> entries;  // entry, address
};

TEST(SplitRecipientList, SplitsAtCommasAndSemicolonsOutsideQuotes) {
  // The rows with runs of separators show that empty pieces vanish whichever separators surround
  // them. An entry keeps its quotes, its brackets and the blanks within them; only the address is
  // stripped.
  const RecipientCase cases[] = {
      {"", {}},
      {"  ", {}},
      {"a@x.com", {{"a@x.com", "a@x.com"}}},
      {"a@x.com,b@x.com;c@x.com",
       {{"a@x.com", "a@x.com"}, {"b@x.com", "b@x.com"}, {"c@x.com", "c@x.com"}}},
      {" a@x.com ;; , b@x.com, ", {{"a@x.com", "a@x.com"}, {"b@x.com", "b@x.com"}}},
      {"Ana Gil <ana@x.com>", {{"Ana Gil <ana@x.com>", "ana@x.com"}}},
      {"\"Gil, Ana; jefa\" <ana@x.com>, <b@x.com>",
       {{"\"Gil, Ana; jefa\" <ana@x.com>", "ana@x.com"}, {"<b@x.com>", "b@x.com"}}},
      // An angle bracket inside the quotes is part of the name.
      {"\"a <b>\" <c@x.com>", {{"\"a <b>\" <c@x.com>", "c@x.com"}}},
      {"Nombre < d@x.com >", {{"Nombre < d@x.com >", "d@x.com"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const MailRecipient& r : SplitRecipientList(c.list)) got.emplace_back(r.entry, r.address);
    // Comparing the whole vector checks number, order and content at once; the list is printed to
    // tell which row failed.
    EXPECT_EQ(got, c.entries) << c.list;
  }
}

struct AttachmentCase {
  const char* list;
  std::vector<std::string> names;
};

TEST(SplitAttachmentList, SplitsAtCommasOutsideQuotes) {
  // In the last row both pieces still hold their quotes when they are split off, so they are not
  // empty yet; they drop out only once the quotes are gone.
  const AttachmentCase cases[] = {
      {"", {}},
      {"a.pdf", {"a.pdf"}},
      {"a.pdf, b.txt ,,c", {"a.pdf", "b.txt", "c"}},
      {"\"informe, final.pdf\",b.txt", {"informe, final.pdf", "b.txt"}},
      // Semicolons are part of a file name here.
      {"a;b.txt", {"a;b.txt"}},
      {"\"\", \"  \"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAttachmentList(c.list), c.names) << c.list;
}

TEST(ParseRecipient, DisplayNameStandsBeforeTheBracketsWithoutItsQuotes) {
  // In the last row the name holds escaped quotes: the outer pair and the backslashes go, the
  // inner quotes stay. Its four quotes leave the bracket outside, so it is still found.
  const std::pair<const char*, const char*> cases[] = {
      {"ana@x.com", ""},
      {"<ana@x.com>", ""},
      {"Ana Gil <ana@x.com>", "Ana Gil"},
      {"\"P\xE9rez, Juan\" <juan@x.com>", "P\xE9rez, Juan"},
      {"\"dice \\\"hola\\\"\" <a@x.com>", "dice \"hola\""},
  };
  for (const auto& [entry, display] : cases) EXPECT_EQ(ParseRecipient(entry).display, display);
}

TEST(IsEnvelopeAddress, RefusesWhatWouldChangeTheCommand) {
  EXPECT_TRUE(IsEnvelopeAddress("ana@x.com"));
  // Only the characters count: an address needs no "@" to pass.
  EXPECT_TRUE(IsEnvelopeAddress("---Unknown---"));
  EXPECT_FALSE(IsEnvelopeAddress(""));
  // Passed on as it is, the line break would end the command and start a second RCPT.
  EXPECT_FALSE(IsEnvelopeAddress("a@x.com\r\nRCPT TO:<b@x.com>"));
  EXPECT_FALSE(IsEnvelopeAddress("a@x.com> NOTIFY=NEVER"));
  EXPECT_FALSE(IsEnvelopeAddress("a b@x.com"));
}

}  // namespace
}  // namespace kvr
