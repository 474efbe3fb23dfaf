// One composed mail (mail_message.h) as libcurl sends it: the MIME tree built with curl_mime,
// the header lines and the recipient list. Owns all three; the easy handle it was built for must
// outlive it. Program thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/mail/mail_message.h"
#include "platform/net/curl_easy.h"
#include "platform/net/curl_list.h"
#include "platform/net/curl_mime.h"

namespace kvr {

class MailMime {
 public:
  // Builds the message for `easy`; nullptr and `error` set when libcurl could not.
  static std::unique_ptr<MailMime> Build(CurlEasy& easy, const MailMessage& message,
                                         std::string& error);
  MailMime(const MailMime&) = delete;
  MailMime& operator=(const MailMime&) = delete;

  // Puts the message on the easy handle (sender, recipients, headers, body).
  void Apply(CurlEasy& easy) const;

 private:
  MailMime() = default;

  CurlMime mime_;
  CurlList headers_;
  CurlList recipients_;
  std::string mail_from_;
};

}  // namespace kvr
