// LoadEpsonParameters: fills an Epson parameter record from a request's parameter image, a
// fixed-width text laid out exactly like the record. The image is cut by the record's own field
// list and travels to the record by field name through the JSON kit, so that every field ends
// holding exactly its slice of the image. Writes the trace lines "jSonSp=" and "A#=".
// Program thread only.
#pragma once

#include <string_view>

#include "fiscal/epson_record.h"
#include "platform/data/json_class.h"

namespace kvr {

// `parameters`: the request's whole parameter text; a shorter text counts as padded with
// spaces, characters beyond the record's width are not used. `json` is the caller's JSON object.
void LoadEpsonParameters(std::string_view parameters, EpsonRecord& record, JSONClass& json);

}  // namespace kvr
