/*
 * Decodes an already encoded subject before choosing its charset, because the label must fit the
 * decoded text.
 */
#include "spooler/email_subject.h"

#include "platform/data/text.h"
#include "platform/mail/encoded_word.h"

namespace kvr {

std::string EncodeEmailSubject(std::string_view subject) {
  std::string text = TrimRight(subject);
  if (LooksEncoded(text)) text = DecodeEncodedWords(text);
  return QEncodeWord(text, LatinCharsetOf(text));
}

}  // namespace kvr
