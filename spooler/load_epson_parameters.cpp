/*
 * Turns a fixed-width parameter text into a filled record by way of JSON. The text is first laid
 * over a scratch record of the same layout, that record is saved as JSON, and the JSON is loaded
 * into the caller's record by field name. An adapter gives the JSON kit access to both records.
 */
#include "spooler/load_epson_parameters.h"

#include <string>

#include "platform/data/text.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

// An Epson record seen by the JSON kit: its fields by name, in order, elements from 0.
class EpsonJsonRecord : public JsonRecord {
 public:
  explicit EpsonJsonRecord(EpsonRecord& record) : record_(record) {}

  std::size_t FieldCount() const override { return record_.Description().size(); }
  std::string_view FieldName(std::size_t field) const override {
    return record_.Description()[field].name;
  }
  std::size_t FieldElements(std::size_t field) const override {
    return record_.Description()[field].elements;
  }
  void ClearFields() override { record_.Clear(); }
  void SetFieldText(std::size_t field, std::size_t element, std::string_view text) override {
    const EpsonField& f = record_.Description()[field];
    if (f.type == EpsonFieldType::STRING) {
      // The kit counts elements from 0 and the record from 1: element 29 of the kit is element 30
      // here.
      record_.SetText(f.name, text, element + 1);
    } else {
      record_.SetNumber(f.name, static_cast<std::int32_t>(ToWholeNumber(text)));
    }
  }
  std::string FieldText(std::size_t field, std::size_t element) const override {
    return record_.Text(record_.Description()[field].name, element + 1);
  }

 private:
  EpsonRecord& record_;
};

}  // namespace

void LoadEpsonParameters(std::string_view parameters, EpsonRecord& record, JSONClass& json) {
  EpsonRecord image(record.Layout());
  image.AssignImage(parameters);

  // The object belongs to the caller, so options left from earlier use are dropped before these
  // are set.
  json.ResetProperties();
  json.SetTagCase(2);
  json.REMOVEPREFIX = 1;
  json.REPLACECOLONS = 1;
  json.REPLACEMENTCHARS = "_";
  // Every field must arrive as its slice: a description "TRUE" is not the number 1.
  json.STRINGSASWRITTEN = 1;

  EpsonJsonRecord image_fields(image);
  const std::string text = json.SaveGroupToString(image_fields);
  Trace("jSonSp=" + text);

  // Nothing from the record's previous use may outlast the load.
  record.Clear();
  EpsonJsonRecord record_fields(record);
  const long result = json.LoadGroup(record_fields, text, "");
  Trace("A#=" + std::to_string(result));
}

}  // namespace kvr
