// Card readers: field splitting, the four-implied-decimals rule for reals,
// the 15-character limits and the stop messages.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/stop.hpp"
#include "solver/input/card_reader.hpp"

namespace {

using kel::real;

kel::GeometryCard read_geometry(const std::string& text, kel::Report* report_out = nullptr) {
  kel::Deck deck(text);
  kel::Report report;
  kel::GeometryCard card;
  kel::readgm(deck, report_out ? *report_out : report, card);
  return card;
}

kel::ProgramCard read_program(const std::string& text) {
  kel::Deck deck(text);
  kel::Report report;
  kel::ProgramCard card;
  kel::readmn(deck, report, card);
  return card;
}

// Console text of the stop, or "" when the card reads.
template <class F>
std::string stop_message(F&& f) {
  try {
    f();
  } catch (const kel::RunStop& s) {
    return s.console;
  }
  return "";
}

TEST(Readgm, SeparatorsAndCaseGiveTheSameCard) {
  for (const char* text : {"GW 1,5,0,0,0,0,0,1.,.001", "GW 1 5 0 0 0 0 0 1. .001", "gw 1 5 0 0 0 0 0 1. .001",
                           "GW1 5 0,0 , 0  0,,0 1.   .001", "GW\t1\t5 0 0 0 0 0 1. .001\r"}) {
    const kel::GeometryCard c = read_geometry(text);
    EXPECT_EQ(c.mnemonic, "GW") << text;
    EXPECT_EQ(c.i1, 1) << text;
    EXPECT_EQ(c.i2, 5) << text;
    const std::array<real, 7> expected{0, 0, 0, 0, 0, 1.0f, 0.001f};
    EXPECT_EQ(c.r, expected) << text;
  }
}

TEST(Readgm, RealWithoutPointHasFourImpliedDecimals) {
  const kel::GeometryCard c = read_geometry("GW 1 5 0 0 0 0 0 1 .001");
  EXPECT_EQ(c.r[5], 0.0001f);
  EXPECT_EQ(c.r[6], 0.001f);
}

// Real fields of a program card (field 5 onwards): text and value.
TEST(RealFields, ConversionTable) {
  struct Row {
    const char* field;
    real value;
  };
  const std::vector<Row> rows = {
      {"25", 0.0025f},         {"25.", 25.0f},      {"25.0", 25.0f},     {"1E3", 0.1f},
      {"1.E3", 1000.0f},       {"1.5-3", 0.0015f},  {"1.5+2", 150.0f},   {"1.5E-3", 0.0015f},
      {"1.5e+3", 1500.0f},     {"2.5D1", 25.0f},    {"-.5", -0.5f},      {"+7.25", 7.25f},
      {"-12345", -1.2345f},    {"0", 0.0f},         {"3.14159265", 3.14159265f},
      {"1.0000000000001", 1.0f},  // exactly 15 characters
      {"299.8", 299.8f},       {"1.E-50", 0.0f},    // below the single-precision range
  };
  for (const Row& r : rows) {
    const kel::ProgramCard c = read_program(std::string("XX 0 0 0 0 ") + r.field);
    EXPECT_EQ(c.r[0], r.value) << r.field;
    const kel::GeometryCard g = read_geometry(std::string("GW 0 0 ") + r.field);
    EXPECT_EQ(g.r[0], r.value) << r.field;
  }
}

TEST(Readmn, FieldsAndDefaults) {
  kel::ProgramCard c = read_program("FR 0 2 0 0 10. 5.");
  EXPECT_EQ(c.mnemonic, "FR");
  EXPECT_EQ(c.i, (std::array<int, 4>{0, 2, 0, 0}));
  EXPECT_EQ(c.r, (std::array<real, 6>{10.0f, 5.0f, 0, 0, 0, 0}));

  c = read_program("EK -1");
  EXPECT_EQ(c.mnemonic, "EK");
  EXPECT_EQ(c.i, (std::array<int, 4>{-1, 0, 0, 0}));
  EXPECT_EQ(c.r, (std::array<real, 6>{}));

  // Eleven fields: the eleventh is not even converted.
  c = read_program("ex 1 2 3 4 1. 2. 3. 4. 5. 6. NOT-A-NUMBER");
  EXPECT_EQ(c.mnemonic, "EX");
  EXPECT_EQ(c.i, (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(c.r, (std::array<real, 6>{1, 2, 3, 4, 5, 6}));

  // A blank card is the blank mnemonic and zeros; so is an empty record.
  for (const char* blank : {"\n", "        ", "\t\r"}) {
    c = read_program(blank);
    EXPECT_EQ(c.mnemonic, "  ");
    EXPECT_EQ(c.i, (std::array<int, 4>{}));
    EXPECT_EQ(c.r, (std::array<real, 6>{}));
  }
}

TEST(Readgm, TenthFieldIgnored) {
  const kel::GeometryCard c = read_geometry("GW 1 2 1. 2. 3. 4. 5. 6. 7. XYZ");
  EXPECT_EQ(c.r, (std::array<real, 7>{1, 2, 3, 4, 5, 6, 7}));
}

// Only 133 columns are read and column 133 is always blank: a field
// written in columns 131-135 reads as its first two characters.
TEST(Readers, Column133AndBeyondAreBlank) {
  const std::string pad(128, ' ');
  EXPECT_EQ(read_program("FR" + pad + "12345").i[0], 12);
  EXPECT_EQ(read_geometry("GW" + pad + "12345").i1, 12);
  // A carriage return beyond column 133 is cut with the rest.
  EXPECT_EQ(read_program("FR" + pad + "12345\r").i[0], 12);
}

TEST(Readers, StopMessages) {
  struct Row {
    const char* card;
    const char* readgm_message;
    const char* readmn_message;
  };
  // Field 1 is an integer on both kinds of card; field 5 is a real on a
  // program card, field 3 on a geometry card.
  const std::vector<Row> rows = {
      {"XX 1.", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX 1X", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX -", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX 3000000000", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX 1234567890123456", " READGM - INTEGER MORE THAN 15 DIGITS", " READMN - INTEGER MORE THAN 15 DIGITS"},
      {"XX 0 0 0 0 1.2.3", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX 0 0 0 0 1.5E", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX 0 0 0 0 E5", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX 0 0 0 0 1.5*2", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX 0 0 0 0 1.E99", " READGM - ERROR DURING READ", " READMN - ERROR DURING READ"},
      {"XX 0 0 0 0 1.000000000000001", " READGM - FP NUMBER MORE THAN 15 DIGITS",
       " READMN - FP NUMBER MORE THAN 15 DIGITS"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(stop_message([&] { read_geometry(r.card); }), r.readgm_message) << r.card;
    EXPECT_EQ(stop_message([&] { read_program(r.card); }), r.readmn_message) << r.card;
  }
  // Integers of 15 characters are accepted.
  EXPECT_EQ(read_program("XX 000000000000042").i[0], 42);
  // Integer fields are converted before real fields.
  EXPECT_EQ(stop_message([] { read_program("XX 1. 0 0 0 1.000000000000001"); }), " READMN - ERROR DURING READ");
}

TEST(Readgm, BlankOrOneCharacterCardStops) {
  struct Row {
    const char* card;
    const char* report;
  };
  for (const Row& r : {Row{"\n", " GEOMETRY DATA CARD ERROR\n \n"}, Row{"    ", " GEOMETRY DATA CARD ERROR\n \n"},
                       Row{"g", " GEOMETRY DATA CARD ERROR\ng\n"}}) {
    kel::Report report;
    EXPECT_EQ(stop_message([&] { read_geometry(r.card, &report); }), " READGM - ERROR PARSING GEOMETRY CARD ")
        << r.card;
    EXPECT_EQ(report.text(), r.report);
  }
  // A two-character card is a mnemonic with no fields.
  const kel::GeometryCard c = read_geometry("ge");
  EXPECT_EQ(c.mnemonic, "GE");
  EXPECT_EQ(c.i1, 0);
}

TEST(Readers, EndOfFile) {
  EXPECT_EQ(stop_message([] { read_geometry(std::string()); }).size() > 0, true);
  kel::Deck deck(std::string("GW 1 1\n"));
  kel::Report report;
  kel::GeometryCard g;
  kel::readgm(deck, report, g);
  EXPECT_EQ(stop_message([&] { kel::readgm(deck, report, g); }), " READGM - ERROR DURING READ");
  kel::ProgramCard p;
  EXPECT_EQ(stop_message([&] { kel::readmn(deck, report, p); }), " READMN - END OF FILE ON THE INPUT DECK");
}

// Each call consumes exactly one record, also from a file, whatever the
// line ends.
TEST(Deck, RecordsFromAFile) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string long_record = "CM " + std::string(200, 'x');
  const std::string content = "CE one\r\nGW 1 2\n\n" + long_record + "\nlast without newline";
  std::fwrite(content.data(), 1, content.size(), f);
  std::rewind(f);
  kel::Deck deck(f);
  std::string line;
  std::vector<std::string> got;
  while (deck.next_line(line)) got.push_back(line);
  std::fclose(f);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "CE one");
  EXPECT_EQ(got[1], "GW 1 2");
  EXPECT_EQ(got[2], "");
  EXPECT_EQ(got[3], long_record.substr(0, 133));
  EXPECT_EQ(got[4], "last without newline");
}

TEST(StringUtilities, UpperAndIlen) {
  std::string s = "ab1-z{`Z";
  kel::upper(s);
  EXPECT_EQ(s, "AB1-Z{`Z");
  EXPECT_EQ(kel::ilen(""), 0);
  EXPECT_EQ(kel::ilen("    "), 0);
  EXPECT_EQ(kel::ilen("AB  "), 2);
  EXPECT_EQ(kel::ilen("  A"), 3);
}

}  // namespace
