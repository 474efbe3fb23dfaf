/*
 * Turns a composed message into libcurl's own structures. Build fills the recipient and header
 * lists first, then walks the parts recursively into a MIME tree; the first failure stops the work
 * and drops what was built. Apply only lends the result to the handle, so the object must stay
 * alive until the transfer has ended.
 */
#include "platform/net/mail_mime.h"

#include <vector>

namespace kvr {

namespace {

// Declared ahead because AddParts and AddPart call each other: a multipart holding text and HTML
// goes down one level and adds both there.
bool AddPart(CURL* easy, curl_mime* mime, const MailPart& content);

bool AddParts(CURL* easy, curl_mime* mime, const std::vector<MailPart>& parts) {
  for (const MailPart& part : parts) {
    if (!AddPart(easy, mime, part)) return false;
  }
  return true;
}

bool SetHeaders(curl_mimepart* part, const std::vector<std::string>& lines) {
  if (lines.empty()) return true;
  CurlList headers;
  for (const std::string& line : lines) {
    if (!headers.Append(line)) return false;
  }
  // Ownership passes only on success: after a failure the list still frees its nodes here.
  if (curl_mime_headers(part, headers.get(), 1) != CURLE_OK) return false;
  headers.release();  // the part frees them
  return true;
}

bool AddPart(CURL* easy, curl_mime* mime, const MailPart& content) {
  curl_mimepart* part = curl_mime_addpart(mime);
  if (part == nullptr) return false;
  switch (content.kind) {
    case MailPart::Kind::kData:
      // The explicit length lets the data hold zero bytes.
      if (curl_mime_data(part, content.data.data(), content.data.size()) != CURLE_OK) return false;
      break;
    case MailPart::Kind::kFile:
      // libcurl reads the contents while sending, so the file must still exist then.
      if (curl_mime_filedata(part, content.file.c_str()) != CURLE_OK) return false;
      break;
    case MailPart::Kind::kMultipart: {
      CurlMime parts(easy);
      if (parts.get() == nullptr || curl_mime_subparts(part, parts.get()) != CURLE_OK) {
        return false;
      }
      // The parent part now frees this subtree. Giving it up before the next call that can fail
      // avoids a double free.
      curl_mime* owned_by_part = parts.release();
      if (curl_mime_type(part, content.type.c_str()) != CURLE_OK) return false;
      return AddParts(easy, owned_by_part, content.parts);
    }
  }
  if (!content.type.empty() && curl_mime_type(part, content.type.c_str()) != CURLE_OK) {
    return false;
  }
  if (!content.encoder.empty() && curl_mime_encoder(part, content.encoder.c_str()) != CURLE_OK) {
    return false;
  }
  return SetHeaders(part, content.headers);
}

}  // namespace

std::unique_ptr<MailMime> MailMime::Build(CurlEasy& easy, const MailMessage& message,
                                          std::string& error) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<MailMime> mime(new MailMime());
  mime->mail_from_ = message.mail_from;
  bool ok = true;
  for (const std::string& recipient : message.recipients) {
    ok = ok && mime->recipients_.Append(recipient);
  }
  for (const std::string& line : message.headers) ok = ok && mime->headers_.Append(line);
  if (ok) {
    mime->mime_ = CurlMime(easy.get());
    ok = mime->mime_.get() != nullptr && AddParts(easy.get(), mime->mime_.get(), message.parts);
  }
  if (!ok) {
    error = "The message could not be built";
    return nullptr;
  }
  return mime;
}

void MailMime::Apply(CurlEasy& easy) const {
  easy.Set(CURLOPT_MAIL_FROM, mail_from_.c_str());
  // libcurl copies the sender string but keeps bare pointers to both lists and the tree.
  easy.Set(CURLOPT_MAIL_RCPT, recipients_.get());
  easy.Set(CURLOPT_HTTPHEADER, headers_.get());
  easy.Set(CURLOPT_MIMEPOST, mime_.get());
}

}  // namespace kvr
