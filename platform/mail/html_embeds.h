// The local images an HTML body refers to (the src and background attributes of its tags),
// for sending them inside the mail: each existing file becomes one embedded part, and the HTML
// refers to its Content-ID instead. Addresses with a scheme (http:, cid:, data: …) stay as they
// are. Pure apart from looking at the file system; safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

struct HtmlEmbeds {
  std::string html;                // the body with "cid:" references in place of the files
  std::vector<std::string> files;  // each file once, in the order of its first reference
};

// `folder` is put before each relative name (empty: the working folder); `content_id` gives
// the Content-ID of the n-th file (0-based).
HtmlEmbeds EmbedHtmlImages(std::string_view html, std::string_view folder,
                           const std::function<std::string(std::size_t)>& content_id);

}  // namespace kvr
