// The mail texts built from outside input: any subject becomes one encoded word, and any display
// name encoded words, that decode back to it and carry no control character into the header; any
// recipient list splits into entries without a separator outside quotes; any HTML keeps its text
// when no image exists; the diagnostic log blanks what follows AUTH and a server's echo of the
// password, and writes only short printable lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/mail/encoded_word.h"
#include "platform/mail/html_embeds.h"
#include "platform/mail/mail_list.h"
#include "platform/mail/smtp_debug_log.h"
#include "spooler/email_subject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string word = kvr::QEncodeWord(text, "iso-8859-1");
  if (kvr::HasControlCharacter(word) || kvr::DecodeEncodedWords(word) != text) std::abort();
  const std::string phrase = kvr::QEncodePhrase(text, kvr::LatinCharsetOf(text));
  if (kvr::HasControlCharacter(phrase) || kvr::DecodeEncodedWords(phrase) != text) std::abort();
  const std::string subject = kvr::EncodeEmailSubject(text);
  if (kvr::HasControlCharacter(subject) || subject.size() > 3 * size + 19) std::abort();

  for (const kvr::MailRecipient& r : kvr::SplitRecipientList(text)) {
    if (r.entry.empty() || r.entry.front() == ' ' || r.entry.back() == ' ') std::abort();
    bool quoted = false;
    for (char c : r.entry) {
      if (c == '"') quoted = !quoted;
      if (!quoted && (c == ',' || c == ';')) std::abort();
    }
  }
  for (const std::string& name : kvr::SplitAttachmentList(text)) {
    if (name.empty() || name.find('"') != std::string::npos) std::abort();
  }

  const kvr::HtmlEmbeds embeds =
      kvr::EmbedHtmlImages(text, "/nonexistent-kvr-folder", [](std::size_t) { return "x"; });
  if (embeds.html != text || !embeds.files.empty()) std::abort();

  // Whatever the client sends after AUTH, until the server answers it, is blanked whole.
  kvr::SmtpDebugLog log(100);
  log.Packet(kvr::SmtpDebugLog::Kind::ToServer, "AUTH LOGIN");
  const auto credential = log.Packet(kvr::SmtpDebugLog::Kind::ToServer, text);
  if (credential && *credential != "> ****") std::abort();
  for (auto kind : {kvr::SmtpDebugLog::Kind::ToServer, kvr::SmtpDebugLog::Kind::FromServer,
                    kvr::SmtpDebugLog::Kind::BodyToServer, kvr::SmtpDebugLog::Kind::Info}) {
    const auto line = log.Packet(kind, text);
    if (line && (line->size() > 109 || kvr::HasControlCharacter(*line))) std::abort();
  }

  // A server that echoes a password of four characters or more shows it blanked.
  if (size >= kvr::SmtpDebugLog::kShortestSearched) {
    kvr::SmtpDebugLog echo(100, text);
    for (const std::string& said : {text, kvr::Base64(text), "535 " + text + " refused"}) {
      const auto line = echo.Packet(kvr::SmtpDebugLog::Kind::FromServer, said);
      if (line && line->find(text) != std::string::npos) std::abort();
      if (echo.LastRefusal().find(text) != std::string::npos) std::abort();
    }
  }
  return 0;
}
