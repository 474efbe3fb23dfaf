/*
 * Checks that a parameter text reaches the record unchanged after its trip through JSON. A broad
 * test sends random awkward texts of several lengths through each listed layout and compares the
 * whole record; the smaller ones pin down single cases, such as quotes, JSON words and repeated
 * fields, and the exact trace lines.
 */
#include "spooler/load_epson_parameters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/data/text.h"
#include "platform/testing/trace_capture.h"
#include "spooler/epson_parameter_records.h"

namespace kvr {
namespace {

using testing::TraceCapture;

// The layouts that requests fill; those built by the printer object, with their number fields, are
// not loaded from a parameter text here.
const EpsonRecordLayout* const kLayouts[] = {
    &ABRIRDOCUMENTOG,        &CARGARDATOSCLIENTEG,
    &IMPRIMIRITEMDNFHG,      &IMPRIMIRITEMTIQUEG,
    &IMPRIMIRTEXTOG,         &IMPRIMIRVARIASLINEASG,
    &IMPRIMIRSUBTOTALDNFHG,  &IMPRIMIRSUBTOTALTIQUEG,
    &IMPRIMIRPAGODNFHG,      &IMPRIMIRPAGOTIQUEG,
    &IMPRIMIRDESCUENTODNFHG, &IMPRIMIRDESCUENTOTIQUEG,
    &IMPRIMIROTROSTRIBUTOSG, &CERRARDOCUMENTODNFHG,
    &CERRARDOCUMENTOTIQUEG,  &DESCARGARREPORTEZETAG,
    &DESCARGARREPORTEFECHAG, &AUDITORIAFECHAG,
    &AUDITORIAZETAG,         &SETCOLAG,
    &SETENCABEZADOG,         &ESTABLECIMIENTOG,
    &SETFECHAHORAG,          &SETRESPONSABILIDADIVAG,
    &SETTASAIVAESTANDARG,    &EMITIRDUPLICADOG,
};

// Texts made of what can break a round trip: blanks (leading and trailing), quotes,
// backslashes, line breaks, control characters, JSON brackets and bytes above 127 (among them
// the five Windows-1252 leaves undefined).
std::string AwkwardText(std::mt19937& random, std::size_t length) {
  // The blank stands twice in the alphabet and so is drawn twice as often, which makes slices with
  // blanks at their ends more likely.
  static const std::string kAlphabet = std::string("  \"\\\n\r\t{}[]:,|aZ09") +
                                       "\x01\x7f\x80\x81\x8d\x8f\x90\x96\x9d\xa0\xe9\xf1\xff";
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += kAlphabet[pick(random)];
  return text;
}

// Every field ends holding exactly its slice of the image, whatever the slice holds.
TEST(LoadEpsonParameters, EveryFieldHoldsExactlyItsSlice) {
  // A fixed seed, so a failing text comes back on the next run. The generator is shared by all
  // calls, so each layout and length gets a different text.
  std::mt19937 random(20240611);
  JSONClass json;
  TraceCapture trace;
  for (const EpsonRecordLayout* layout : kLayouts) {
    const std::size_t width = layout->Width();
    // Empty, half full, exact and too long; 9999 exceeds even the widest layout, of 4500
    // characters.
    for (std::size_t length : {std::size_t{0}, width / 2, width, std::size_t{9999}}) {
      const std::string text = AwkwardText(random, length);
      EpsonRecord record(*layout);
      LoadEpsonParameters(text, record, json);
      // The rule for odd lengths: characters past the width are dropped, and missing ones count as
      // blanks.
      std::string expected = text.substr(0, width);
      expected.resize(width, ' ');
      EXPECT_EQ(record.Bytes(), expected) << layout->name << " with " << length << " characters";
    }
  }
}

TEST(LoadEpsonParameters, LeadingBlanksAndQuotesArriveUnchanged) {
  JSONClass json;
  TraceCapture trace;
  // 4 + 37 = 41 characters, exactly the first field, so `texto` starts at the second.
  const std::string linea = "  12" + std::string(37, ' ');
  const std::string texto = "dice \"hola\" \\ y\nsigue";
  EpsonRecord record(SETCOLAG);
  LoadEpsonParameters(linea + texto, record, json);
  EXPECT_EQ(record.Text("LINEA"), linea);
  EXPECT_EQ(TrimRight(record.Text("TEXTO")), texto);
}

TEST(LoadEpsonParameters, SlicesThatReadAsJsonWordsStayText) {
  JSONClass json;
  TraceCapture trace;
  for (const char* word : {"true", "TRUE", "false", "null", "True"}) {
    EpsonRecord record(SETCOLAG);
    // Pads the word to 41 characters; the second copy has no padding and ends the text early.
    const std::string linea = std::string(word) + std::string(41 - std::string(word).size(), ' ');
    LoadEpsonParameters(linea + word, record, json);
    EXPECT_EQ(record.Text("LINEA"), linea);
    EXPECT_EQ(TrimRight(record.Text("TEXTO")), word);
  }
}

TEST(LoadEpsonParameters, WritesTheJsonAndTheResultToTheTrace) {
  JSONClass json;
  TraceCapture trace;
  EpsonRecord record(SETFECHAHORAG);
  // 6 + 35 characters fill FECHA, and the rest lands in HORA. The trace shows both without
  // trailing blanks and with the quote escaped.
  LoadEpsonParameters(std::string("240611") + std::string(35, ' ') + "2359\"00", record, json);
  ASSERT_EQ(trace.lines.size(), 2u);
  EXPECT_EQ(trace.lines[0], "!jSonSp={\"FECHA\":\"240611\",\"HORA\":\"2359\\\"00\"}");
  EXPECT_EQ(trace.lines[1], "!A#=0");
}

TEST(LoadEpsonParameters, RepeatedLinesTravelAsAList) {
  JSONClass json;
  TraceCapture trace;
  EpsonRecord record(IMPRIMIRVARIASLINEASG);
  LoadEpsonParameters(std::string(150, 'a') + "b", record, json);
  std::string expected = "!jSonSp={\"LINEATEXTO\":[\"" + std::string(150, 'a') + "\",\"b\"";
  // Thirty elements in all: the full one, "b" and 28 empty ones, which come back as 150 blanks
  // each.
  for (int i = 0; i < 28; ++i) expected += ",\"\"";
  expected += "]}";
  EXPECT_EQ(trace.lines[0], expected);
  EXPECT_EQ(record.Text("LINEATEXTO", 2), "b" + std::string(149, ' '));
  EXPECT_EQ(record.Text("LINEATEXTO", 30), std::string(150, ' '));
}

}  // namespace
}  // namespace kvr
