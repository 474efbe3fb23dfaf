/*
 * Runs the JSON kit on short literal texts and compares what it gives back with literal answers,
 * so these cases pin down its parsing limits, name search, value texts, record filling and file
 * output. Most go in through Parse or LoadGroup and come out through SaveToString, GetValueByName
 * or the fields of an in-memory record. That record starts with known old texts, which lets a case
 * tell a cleared field from an untouched one. Bytes such as \xF1 are Windows-1252 on the program's
 * side and become two UTF-8 bytes at the file and wire edges.
 */
#include "platform/data/json_class.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/data/text.h"

namespace kvr {
namespace {

// A record of named text fields; a field with more than one element is a repeated field.
class TestRecord : public JsonRecord {
 public:
  // The number of texts given here is the field's element count, so every field needs at least
  // one: the kit reads and writes element 0 of a single field.
  struct Field {
    std::string name;
    std::vector<std::string> texts;
  };
  explicit TestRecord(std::vector<Field> fields) : fields_(std::move(fields)) {}

  std::size_t FieldCount() const override { return fields_.size(); }
  std::string_view FieldName(std::size_t field) const override { return fields_[field].name; }
  std::size_t FieldElements(std::size_t field) const override {
    return fields_[field].texts.size();
  }
  // Empties the texts but keeps their number, since FieldElements is taken from it.
  void ClearFields() override {
    for (auto& field : fields_) {
      for (auto& text : field.texts) text.clear();
    }
  }
  // No range check: the kit stays below FieldCount and FieldElements.
  void SetFieldText(std::size_t field, std::size_t element, std::string_view text) override {
    fields_[field].texts[element] = text;
  }
  std::string FieldText(std::size_t field, std::size_t element) const override {
    return fields_[field].texts[element];
  }

  const std::string& Text(std::size_t field, std::size_t element = 0) const {
    return fields_[field].texts[element];
  }

 private:
  std::vector<Field> fields_;
};

TestRecord ThreeFields() {
  return TestRecord({{"Uno", {"old1"}}, {"Dos", {"old2"}}, {"Tres", {"old3"}}});
}

// An empty result means no document was read; a document's compact form has at least its two
// brackets.
std::string Compact(std::string_view text) {
  JSONClass json;
  return json.Parse(text) ? json.SaveToString() : std::string();
}

TEST(JSONClass, CompactFormKeepsOrderDuplicatesAndNumbersAsWritten) {
  struct Case {
    const char* text;
    const char* compact;
  };
  // 1.50 and -0 survive because the tree holds a number's text and never converts it; both "x"
  // members survive because each becomes its own node.
  const Case cases[] = {
      {"{ \"b\" : 1 ,\n \"a\" : [ 1.50 , -0, 1e3 ] }", R"({"b":1,"a":[1.50,-0,1e3]})"},
      {R"({"x":1,"x":2})", R"({"x":1,"x":2})"},
      {"[ true , false , null , \"s\" ]", R"([true,false,null,"s"])"},
      {R"({"q":"a\"b\\c\nd"})", R"({"q":"a\"b\\c\nd"})"},
      {"{\"e\":{},\"l\":[]}", R"({"e":{},"l":[]})"},
      // Windows-1252 text inside the program, escapes undone on the way in.
      {"{\"n\":\"\xF1\",\"u\":\"\\u00e9\"}", "{\"n\":\"\xF1\",\"u\":\"\xE9\"}"},
      // Text before the first bracket and after the document is not part of it.
      {"HTTP noise {\"a\":1} trailing {\"b\":2}", R"({"a":1})"},
      {"xx [1] {\"a\":1}", "[1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compact(c.text), c.compact) << c.text;
}

TEST(JSONClass, NumbersPastADoubleAreKeptAsWritten) {
  const std::string digits400 = "1" + std::string(399, '7');
  struct Case {
    const char* why;
    std::string text;
  };
  // Numbers set aside are put back by their place among the text's numbers. In the mixed list
  // those are places 1 and 3, counted from 0; 1e-999 is left alone because its exponent is
  // negative. Digits inside strings must not be counted, or 3e999 would come back in the wrong
  // place.
  const Case cases[] = {
      {"an exponent past 308", R"({"Saldo":1e400})"},
      {"negative, upper-case, signed and padded exponents",
       R"({"a":[-1E+0400,2.5e309,0.1e99999]})"},
      {"an integer part of 400 digits", "{\"n\":" + digits400 + "}"},
      {"among numbers in range, each in its place", R"([1,1e999,2,-3e500,4.5,1e-999])"},
      {"after strings that look like numbers and hold quotes",
       R"({"s":"1e999 \"2e999\"","t":"\\","n":3e999,"m":7})"},
      {"the largest numbers RapidJSON takes on its own", R"([1e308,0.5e308,-1e308])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each text is already compact, so it is its own expected answer.
    EXPECT_EQ(Compact(c.text), c.text);
    EXPECT_TRUE(JSONClass::IsOneObjectUtf8(c.text) == (c.text[0] == '{'));
  }
  JSONClass json;
  ASSERT_TRUE(json.Parse(R"({"Estado":{"Saldo":-1E+0400,"Otro":2}})"));
  EXPECT_EQ(json.GetValueByName("Saldo", 1), "-1E+0400");
  EXPECT_EQ(json.GetValueByName("Otro", 1), "2");
  // Set aside or not, a text that is no document stays none.
  for (const char* broken : {R"({"a":1e999 2})", R"({"a":01e999})", R"({"a":1e999x})",
                             R"({"a":1e999)", R"({"a":-e999})"}) {
    // A number set aside leaves "0" and blanks of the same length, so what follows it still
    // counts: 1e999x is read again as 0, blanks and x, and is refused.
    EXPECT_FALSE(json.Parse(broken)) << broken;
    EXPECT_FALSE(JSONClass::IsOneObjectUtf8(broken)) << broken;
  }
}

TEST(JSONClass, TextWithoutDocumentReadsNothingAndWritesNothing) {
  const char* cases[] = {"",     "no json here", "ErrorTrap|Error Code:7|", "{\"a\":", "{\"a\" 1}",
                         "[1,2", "{\"a\":tru}"};
  for (const char* text : cases) {
    // Some of these fail only after nodes were built, as "[1,2" does; the failed parse must drop
    // them again.
    JSONClass json;
    EXPECT_FALSE(json.Parse(text)) << text;
    EXPECT_FALSE(json.HasDocument()) << text;
    EXPECT_EQ(json.SaveToString(), "") << text;
    EXPECT_EQ(json.GetValueByName("a", 1), "") << text;
  }
}

TEST(JSONClass, NulByteEndsTheInput) {
  JSONClass json;
  // The length is passed because a plain literal would end at the NUL: 7 characters, the NUL, then
  // 7 more.
  EXPECT_TRUE(json.Parse(std::string("{\"a\":1}\0{\"b\":2}", 15)));
  EXPECT_EQ(json.SaveToString(), R"({"a":1})");
  // Here the NUL falls inside a string, so the reader sees one that is never closed.
  EXPECT_FALSE(json.Parse(std::string("{\"a\":\"x\0y\"}", 11)));
  // An escaped NUL is a character of the string and is written back escaped.
  EXPECT_TRUE(json.Parse(R"({"a":"x\u0000y"})"));
  EXPECT_EQ(json.SaveToString(), R"({"a":"x\u0000y"})");
}

TEST(JSONClass, NestingIsBoundedAndNeverCrashes) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  JSONClass json;
  // The builder refuses a container when 512 are already open, so depth 512 is read and 513 is
  // not.
  EXPECT_TRUE(json.Parse(nested(JSONClass::kMaxDepth)));
  EXPECT_EQ(json.SaveToString(), nested(JSONClass::kMaxDepth));
  EXPECT_FALSE(json.Parse(nested(JSONClass::kMaxDepth + 1)));
  // Refused at the 513th bracket, long before the missing closing ones matter.
  EXPECT_FALSE(json.Parse(std::string(1'000'000, '[')));
  std::string objects;
  for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(json.Parse(objects + "1" + std::string(200'000, '}')));
  // The levels read before the refusal are gone too, so no "a" is found.
  EXPECT_EQ(json.GetValueByName("a", 1), "");
}

TEST(JSONClass, FirstMemberSearchesTopLevelFirstThenDepthFirst) {
  struct Case {
    const char* text;
    const char* value;
  };
  // A container's own members are all compared before any child is entered, and one child's whole
  // subtree is searched before the next child's: "a.b" is found before "c", but "a" before the
  // deeper "a.b".
  const Case cases[] = {
      {R"({"a":{"x":"deep"},"x":"top"})", "top"},
      {R"({"a":{"b":{"x":"a.b"}},"c":{"x":"c"}})", "a.b"},
      {R"({"a":{"b":{"x":"a.b"},"x":"a"}})", "a"},
      {R"({"a":[1,{"x":"in list"}]})", "in list"},
      {R"({"X":"upper","y":{"x":"lower"}})", "lower"},
      {R"({"x":"first","x":"second"})", "first"},
      {R"([{"x":"root list"}])", "root list"},
      {R"({"a":"x"})", ""},
  };
  for (const auto& c : cases) {
    JSONClass json;
    ASSERT_TRUE(json.Parse(c.text)) << c.text;
    EXPECT_EQ(json.GetValueByName("x", 1), c.value) << c.text;
  }
}

TEST(JSONClass, ValuesAsText) {
  struct Case {
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {R"("abc")", "abc"},
      {"12.50", "12.50"},
      {"-1E+2", "-1E+2"},
      {"true", "1"},
      {R"("TRUE")", "1"},
      {R"("True")", "1"},
      {"false", "0"},
      {R"("FALSE")", "0"},
      {"null", "0"},
      {R"("Null")", "0"},
      {R"("")", ""},
      {R"(" lead")", " lead"},
      {R"({"a":1})", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    JSONClass json;
    // Wrapped in an object because parsing starts at the first bracket; a bare value would be no
    // document.
    ASSERT_TRUE(json.Parse(std::string("{\"v\":") + c.value + "}")) << c.value;
    EXPECT_EQ(json.GetValueByName("v", 1), c.text) << c.value;
  }
}

TEST(JSONClass, ElementOfAMember) {
  JSONClass json;
  ASSERT_TRUE(json.Parse(R"({"l":["a","b",3],"s":"one"})"));
  EXPECT_EQ(json.GetValueByName("l", 1), "a");
  EXPECT_EQ(json.GetValueByName("l", 3), "3");
  EXPECT_EQ(json.GetValueByName("l", 4), "");
  EXPECT_EQ(json.GetValueByName("l", 0), "");
  EXPECT_EQ(json.GetValueByName("s", 1), "one");
  EXPECT_EQ(json.GetValueByName("s", 2), "");
  EXPECT_EQ(json.GetValueByName("missing", 1), "");
}

TEST(JSONClass, FillsARecordFromAnObjectByExactName) {
  TestRecord record = ThreeFields();
  JSONClass json;
  EXPECT_EQ(
      json.LoadGroup(record, R"({"M":{"Dos":"d","uno":"u","Extra":1,"Tres":2,"Tres":3}})", "M"), 0);
  EXPECT_EQ(record.Text(0), "");  // cleared: "uno" is not "Uno"
  EXPECT_EQ(record.Text(1), "d");
  EXPECT_EQ(record.Text(2), "3");  // the last of two equal names
}

TEST(JSONClass, FillsARecordFromAListSoTheLastElementRemains) {
  TestRecord record = ThreeFields();
  JSONClass json;
  // The record is cleared once, before the first element. "Dos" keeps "b" because the last object
  // has no such member, and "skip" is passed over as it is no object.
  EXPECT_EQ(json.LoadGroup(record, R"({"M":[{"Uno":"a","Dos":"b"},"skip",{"Uno":"c"}]})", "M"), 0);
  EXPECT_EQ(record.Text(0), "c");
  EXPECT_EQ(record.Text(1), "b");
  EXPECT_EQ(record.Text(2), "");
}

TEST(JSONClass, RecordStaysAsItWasWithoutAnObjectOrList) {
  const struct {
    const char* text;
    long loaded;  // 0 when a document was read
  } cases[] = {{R"({"M":"single"})", 0}, {R"({"N":{"Uno":"x"}})", 0}, {"not json", -1}, {"", -1}};
  // LoadGroup reports only whether a document was read, so 0 can come with an unchanged record.
  for (const auto& [text, loaded] : cases) {
    TestRecord record = ThreeFields();
    JSONClass json;
    EXPECT_EQ(json.LoadGroup(record, text, "M"), loaded) << text;
    EXPECT_EQ(record.Text(0), "old1") << text;
    EXPECT_EQ(record.Text(2), "old3") << text;
  }
  TestRecord record = ThreeFields();
  JSONClass json;
  EXPECT_EQ(json.LoadGroup(record, "{broken", ""), -1);
  EXPECT_EQ(json.LoadGroup(record, R"({"Uno":"root"})", ""), 0);
  EXPECT_EQ(record.Text(0), "root");
}

TEST(JSONClass, RecordRoundTripKeepsEveryCharacter) {
  // Leading blanks must survive and the trailing one is cut on writing, hence the TrimRight in the
  // comparison below.
  const std::string awkward = "  12 \"q\" back\\slash\nline\ttab \xF1\xE9\x80 ";
  TestRecord out({{"PRE:A", {awkward}}, {"B", {"x", "", "  y  "}}, {"C", {"   "}}});
  JSONClass json;
  const std::string text = json.SaveGroupToString(out);
  EXPECT_EQ(text.substr(0, 6), "{\"A\":\"");
  EXPECT_NE(text.find(R"("B":["x","","  y"])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("C":"")"), std::string::npos) << text;

  // Needs three texts for "B" again, as elements past the field's count are dropped. The "z" texts
  // would show any field that was not filled.
  TestRecord in({{"PRE:A", {"z"}}, {"B", {"z", "z", "z"}}, {"C", {"z"}}});
  EXPECT_EQ(json.LoadGroup(in, text, ""), 0);
  EXPECT_EQ(in.Text(0), TrimRight(awkward));
  EXPECT_EQ(in.Text(1, 0), "x");
  EXPECT_EQ(in.Text(1, 1), "");
  EXPECT_EQ(in.Text(1, 2), "  y");
  EXPECT_EQ(in.Text(2), "");
}

TEST(JSONClass, SavesTheCompactFormToAFileInUtf8) {
  const std::string file = ::testing::TempDir() + "json_class_test.json";
  JSONClass json;
  ASSERT_TRUE(json.Parse("{ \"n\" : \"\xF1\" }"));
  ASSERT_TRUE(json.SaveToFile(file));
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "{\"n\":\"\xC3\xB1\"}");

  // A shorter document replaces a longer one whole: nothing of the old one stays behind it.
  ASSERT_TRUE(json.Parse("{\"a\":[1,2,3,4,5,6,7,8,9]}"));
  ASSERT_TRUE(json.SaveToFile(file));
  ASSERT_TRUE(json.Parse("{\"a\":1}"));
  ASSERT_TRUE(json.SaveToFile(file));
  std::ifstream shorter(file, std::ios::binary);
  std::stringstream shorter_content;
  shorter_content << shorter.rdbuf();
  EXPECT_EQ(shorter_content.str(), "{\"a\":1}");

  ASSERT_FALSE(json.Parse("nothing"));
  // Without a document the text to save is empty, and saving it succeeds and empties the file.
  ASSERT_TRUE(json.SaveToFile(file));
  std::ifstream emptied(file, std::ios::binary);
  EXPECT_EQ(emptied.peek(), std::char_traits<char>::eof());
  (void)std::remove(file.c_str());

  EXPECT_FALSE(json.SaveToFile("/nonexistent-folder/x.json"));
}

TEST(JSONClass, ParsesUtf8FromTheWire) {
  JSONClass json;
  // Parse would take \xC3 and \xB1 as two Windows-1252 characters; ParseUtf8 reads them as one.
  ASSERT_TRUE(json.ParseUtf8("{\"n\":\"\xC3\xB1\"}"));
  EXPECT_EQ(json.GetValueByName("n", 1), "\xF1");
  EXPECT_EQ(json.SaveToUtf8String(), "{\"n\":\"\xC3\xB1\"}");
}

}  // namespace
}  // namespace kvr
