// One row of the request table as the program sees it: the record buffer that the table fills
// and the scan reads and answers through. Owned by the table's access object; program thread only.
#pragma once

#include <cstdint>

#include "platform/data/fixed_string.h"

namespace kvr {

// Texts in Windows-1252, cut to their widths.
struct RequestRecord {
  std::int64_t CODIGOREQUEST = 0;
  CString<100> TEMPLATE;
  FixedString<255> METHOD;
  CString<10000> PARAMETERS;
  std::uint8_t READ = 0;
  FixedString<4000> ANSWER;
};

}  // namespace kvr
