// Fixed-width text fields of the runtime's records. FixedString<N> is a STRING(N): always N
// characters, padded with spaces. CString<N> is a CSTRING(N): at most N-1 characters. Both cut
// on assignment, so no caller counts widths by hand. Value types; not shared between threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/data/text.h"

namespace kvr {

template <std::size_t N>
class FixedString {
 public:
  static constexpr std::size_t kWidth = N;

  FixedString() : value_(N, ' ') {}
  FixedString(std::string_view text) { Assign(text); }  // NOLINT: assignment from text is the point
  FixedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  void Assign(std::string_view text) {
    value_.assign(text.substr(0, N));
    value_.resize(N, ' ');
    cut_ = text.size() > N && text.find_first_not_of(' ', N) != std::string_view::npos;
  }
  void Clear() {
    value_.assign(N, ' ');
    cut_ = false;
  }
  // Whether the last text assigned lost more than trailing spaces to the width: a caller for
  // whom a cut text is a wrong text can refuse it.
  bool Cut() const { return cut_; }

  // The N characters, padding included.
  const std::string& Value() const { return value_; }
  // The text without its trailing spaces.
  std::string Trimmed() const { return TrimRight(value_); }
  bool IsBlank() const { return value_.find_first_not_of(' ') == std::string::npos; }

 private:
  std::string value_;
  bool cut_ = false;
};

template <std::size_t N>
class CString {
  static_assert(N >= 1, "a CSTRING holds its terminating zero");

 public:
  static constexpr std::size_t kWidth = N;

  CString() = default;
  CString(std::string_view text) { Assign(text); }  // NOLINT: assignment from text is the point
  CString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  void Assign(std::string_view text) {
    // A CSTRING ends at its first zero byte.
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    value_.assign(text.substr(0, N - 1));
  }
  void Clear() { value_.clear(); }

  const std::string& Value() const { return value_; }
  std::string Trimmed() const { return TrimRight(value_); }
  bool IsBlank() const { return value_.find_first_not_of(' ') == std::string::npos; }

 private:
  std::string value_;
};

}  // namespace kvr
