/*
 * Checks the record's byte layout and its rules for padding, cutting and unknown names, using the
 * real SETPORTG, AVANCEPAPELG and CERRARJORNADAFISCALG layouts.
 */
#include "fiscal/epson_record.h"

#include <gtest/gtest.h>

#include "fiscal/epson_printer_records.h"

namespace kvr {
namespace {

TEST(EpsonRecord, NumbersAreLittleEndianWithNoGap) {
  EpsonRecord record(SETPORTG);
  record.SetNumber("PORT", 1);
  record.SetNumber("BAUDRATE", 9600);
  // The explicit length 5 is needed because the literal holds zero bytes; without it the string
  // would end after three. PORT takes the first byte, and 9600 = 0x2580 follows low byte first.
  EXPECT_EQ(record.Bytes(), std::string("\x01\x80\x25\x00\x00", 5));
  EXPECT_EQ(record.Number("BAUDRATE"), 9600);

  EpsonRecord lines(AVANCEPAPELG);
  lines.SetNumber("LINEAS", -2);
  // In two's complement -2 is 0xFFFFFFFE, so the low byte FE comes first.
  EXPECT_EQ(lines.Bytes(), std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(lines.Number("LINEAS"), -2);
  EXPECT_EQ(EpsonFieldValue(lines.Description(), lines.Bytes(), "LINEAS"), "-2");
}

TEST(EpsonRecord, ByteFieldKeepsTheLowByte) {
  EpsonRecord record(SETPORTG);
  // 258 is 0x102; only 0x02 fits the one-byte field.
  record.SetNumber("PORT", 258);
  EXPECT_EQ(record.Number("PORT"), 2);
}

TEST(EpsonRecord, ClearGivesZeroNumbersAndBlankTexts) {
  EpsonRecord record(SETPORTG);
  EXPECT_EQ(record.Bytes(), std::string(5, '\0'));
  EpsonRecord report(CERRARJORNADAFISCALG);
  // Gives Clear something to erase, since a new record is already blank.
  report.SetText("TIPOREPORTE", "Z");
  report.Clear();
  EXPECT_EQ(report.Bytes(), std::string(41, ' '));
}

TEST(EpsonRecord, TextsArePaddedOrCutToTheirWidth) {
  EpsonRecord report(CERRARJORNADAFISCALG);
  report.SetText("TIPOREPORTE", "Z");
  EXPECT_EQ(report.Text("TIPOREPORTE"), "Z" + std::string(40, ' '));
  report.SetText("TIPOREPORTE", std::string(50, 'x'));
  EXPECT_EQ(report.Bytes(), std::string(41, 'x'));
  // Names the record does not hold change nothing and read as empty.
  report.SetText("OTRO", "y");
  EXPECT_EQ(report.Bytes(), std::string(41, 'x'));
  EXPECT_EQ(report.Text("OTRO"), "");
}

TEST(EpsonRecord, ImageFillsTheRecordAndPadsWithSpaces) {
  EpsonRecord report(CERRARJORNADAFISCALG);
  report.AssignImage("ab");
  EXPECT_EQ(report.Bytes(), "ab" + std::string(39, ' '));
  // The record already holds text, so this also shows that a new image replaces the old one.
  report.AssignImage(std::string(60, 'q'));
  EXPECT_EQ(report.Bytes(), std::string(41, 'q'));
}

}  // namespace
}  // namespace kvr
