/*
 * Replaces src and background values that name existing files with "cid:" references and collects
 * those files. ImageAttributes finds the value spans; EmbedHtmlImages then skips the ones that are
 * empty, have a scheme or name no regular file, and splices the rest. The splicing relies on the
 * spans being in ascending order without overlap. Everything outside the replaced values is copied
 * unchanged, malformed markup included.
 */
#include "platform/mail/html_embeds.h"

#include <algorithm>
#include <filesystem>

#include "platform/data/text.h"

namespace kvr {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) {
             return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
           };
           return lower(x) == lower(y);
         });
}

// "http:", "cid:", "data:", "//host" …: not a file of ours.
bool HasScheme(std::string_view ref) {
  if (ref.substr(0, 2) == "//") return true;
  // A scheme starts with a letter, so "1:a" counts as a path.
  if (ref.empty() || !IsLetter(ref[0])) return false;
  for (char c : ref) {
    if (c == ':') return true;
    const bool scheme_char =
        IsLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // A "/" before the first ":" settles it as a path: "img/a:b.png" has no scheme.
    if (!scheme_char) return false;
  }
  return false;
}

// Offsets into the html, with end excluded; an empty value has begin equal to end.
struct Span {
  std::size_t begin, end;  // the attribute value, quotes excluded
};

// The values of the src and background attributes of every tag, in order.
std::vector<Span> ImageAttributes(std::string_view html) {
  std::vector<Span> spans;
  std::size_t i = 0;
  const std::size_t n = html.size();
  while ((i = html.find('<', i)) != std::string_view::npos) {
    // Tags inside an HTML comment are not reported, and a comment that never closes ends the scan.
    if (html.substr(i, 4) == "<!--") {
      const std::size_t close = html.find("-->", i + 4);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    ++i;
    // Closing tags, a doctype and a lone "<" have no letter here and are passed over.
    if (i >= n || !IsLetter(html[i])) continue;
    while (i < n && !IsBlank(html[i]) && html[i] != '>' && html[i] != '/') ++i;  // tag name
    while (i < n && html[i] != '>') {
      while (i < n && (IsBlank(html[i]) || html[i] == '/')) ++i;
      const std::size_t name_start = i;
      while (i < n && !IsBlank(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
      const std::string_view name = html.substr(name_start, i - name_start);
      std::size_t j = i;
      while (j < n && IsBlank(html[j])) ++j;
      // An attribute without a value, such as "hidden": i is still at the end of its name, and the
      // loop goes on from there.
      if (j >= n || html[j] != '=') {
        if (name.empty() && i < n && html[i] != '>') ++i;  // a stray character
        continue;
      }
      j++;
      while (j < n && IsBlank(html[j])) ++j;
      Span value{j, j};
      // Inside quotes, blanks and ">" belong to the value. If the closing quote is lacking, the
      // value takes the rest of the text.
      if (j < n && (html[j] == '"' || html[j] == '\'')) {
        const std::size_t close = html.find(html[j], j + 1);
        value = {j + 1, close == std::string_view::npos ? n : close};
        i = close == std::string_view::npos ? n : close + 1;
      } else {
        while (j < n && !IsBlank(html[j]) && html[j] != '>') ++j;
        // A "/" remains part of an unquoted value, as in src=img/a.png.
        value = {value.begin, j};
        i = j;
      }
      if (SameNoCase(name, "src") || SameNoCase(name, "background")) spans.push_back(value);
    }
  }
  return spans;
}

}  // namespace

// content_id is called once for each replaced reference with the file's index in result.files. Two
// tags naming "a.png" with the folder "/img" add "/img/a.png" once, and both ask for index 0.
HtmlEmbeds EmbedHtmlImages(std::string_view html, std::string_view folder,
                           const std::function<std::string(std::size_t)>& content_id) {
  HtmlEmbeds result;
  std::size_t copied = 0;
  for (const Span& span : ImageAttributes(html)) {
    const std::string_view ref = html.substr(span.begin, span.end - span.begin);
    if (ref.empty() || HasScheme(ref)) continue;
    std::string file(ref);
    if (!folder.empty() && file.front() != '/') {
      file = std::string(folder).append(folder.back() == '/' ? "" : "/").append(file);
    }
    std::error_code error;
    // The name stays the program's Windows-1252; the file system's names are UTF-8.
    if (!std::filesystem::is_regular_file(Win1252ToUtf8(file), error)) continue;
    auto known = std::find(result.files.begin(), result.files.end(), file);
    // Computed before push_back, which may move the elements and invalidate known. For a new file
    // the index equals the old size, the place it is about to take.
    const std::size_t index = static_cast<std::size_t>(known - result.files.begin());
    if (known == result.files.end()) result.files.push_back(file);
    // Copies up to the value, its opening quote included; the closing quote comes with the next
    // part, since copied is set to span.end.
    result.html.append(html.substr(copied, span.begin - copied));
    result.html += "cid:" + content_id(index);
    copied = span.end;
  }
  // Adds what follows the last replacement, or the whole text when nothing was replaced.
  result.html.append(html.substr(copied));
  return result;
}

}  // namespace kvr
