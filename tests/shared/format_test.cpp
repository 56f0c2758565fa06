// Report formatter: each case gives a layout, a value list and the exact
// text, worked out by hand from the editing rules (columns counted from the
// carriage-control character, which is written literally).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "shared/format.hpp"

namespace {

using kel::FmtArg;

// One row of a test table. run_table passes layout and values to kel::format and compares the
// whole returned string, line ends included, with expected; name serves only the failure message.
// The tables fill rows by position, so the order of these four fields must match the order in
// every brace list.
struct Case {
  const char* name;
  const char* layout;
  std::vector<FmtArg> values;
  std::string expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row of a table,
// identified by its name and layout.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(kel::format(c.layout, std::span<const FmtArg>(c.values)), c.expected)
        << c.name << "  layout " << c.layout;
  }
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Numbers are right-justified and the sign takes a column of its own: -99 just fills I3, while
// -100 needs four columns and turns the field into three asterisks. A value of the wrong type
// gives the same asterisks instead of an exception, so the columns after it keep their place.
TEST(Format, IntegerFields) {
  run_table({
      {"fits", "(1X, I5)", {42}, "    42\n"},
      {"negative", "(1X, I5)", {-42}, "   -42\n"},
      {"zero", "(I3)", {0}, "  0\n"},
      {"exactly full", "(I3)", {-99}, "-99\n"},
      {"overflow by sign", "(I3)", {-100}, "***\n"},
      {"overflow", "(1X, I3)", {1000}, " ***\n"},
      {"repeat count on an item", "(3I4)", {1, -2, 300}, "   1  -2 300\n"},
      {"real given to I is a fault", "(I4)", {1.5f}, "****\n"},
  });
}

// The zero before the point is optional and gives way when the field is tight: 0.5 is "0.500" in
// F5.3 but ".500" in F4.3. Whether a number fits is decided after rounding. In F4.1, 99.96 becomes
// 100.0, which has five characters, so the field is filled with asterisks, while F5.1 holds it.
TEST(Format, FixedFields) {
  run_table({
      {"rounds to nearest", "(F9.3)", {45.6789}, "   45.679\n"},
      {"leading zero when room", "(F5.3)", {0.5}, "0.500\n"},
      {"leading zero dropped", "(F4.3)", {0.5}, ".500\n"},
      {"negative, zero dropped", "(F5.3)", {-0.5}, "-.500\n"},
      {"negative does not fit", "(F4.3)", {-0.5}, "****\n"},
      {"overflow", "(F5.2)", {123.456}, "*****\n"},
      {"exactly full", "(F6.2)", {123.456}, "123.46\n"},
      {"carry into a new digit", "(F5.1)", {99.96}, "100.0\n"},
      {"carry overflows", "(F4.1)", {99.96}, "****\n"},
      {"9.99995 (double) in F7.4", "(F7.4)", {9.99995}, "10.0000\n"},
      {"9.99995 (float) in F7.4", "(F7.4)", {9.99995f}, "10.0000\n"},
      {"no decimals keeps the point", "(F5.0)", {12.6}, "  13.\n"},
      {"no decimals, below one half", "(F3.0)", {0.2}, " 0.\n"},
      {"integer value accepted", "(F6.2)", {3}, "  3.00\n"},
      // The rounding works on the exact binary value: 0.15 as a double is
      // just below 0.15, as a float just above.
      {"0.15 double", "(F4.1)", {0.15}, " 0.1\n"},
      {"0.15 float", "(F4.1)", {0.15f}, " 0.2\n"},
  });
}

// Binary fractions such as 0.125 and 2.5 are stored exactly, so these are true ties and not
// products of conversion error. Rounding ties to even would give 0.12 and 2. where the table wants
// 0.13 and 3., so a formatter that relies on that rule fails here.
TEST(Format, HalfwayValuesRoundAwayFromZero) {
  run_table({
      {"0.125", "(F5.2)", {0.125}, " 0.13\n"},
      {"-0.125", "(F5.2)", {-0.125}, "-0.13\n"},
      {"0.375", "(F5.2)", {0.375}, " 0.38\n"},
      {"2.5 in F4.0", "(F4.0)", {2.5}, "  3.\n"},
      {"0.25 is exact, no rounding", "(F5.2)", {0.25}, " 0.25\n"},
      {"E, halfway at the last digit", "(1P, E10.2)", {0.125}, "  1.25E-01\n"},
      {"E, halfway", "(1P, E9.1)", {0.125}, "  1.3E-01\n"},
      {"E, halfway above the digits", "(1P, E12.5)", {1234565.0}, " 1.23457E+06\n"},
      {"E 0P, halfway", "(E9.2)", {0.125}, " 0.13E+00\n"},
  });
}

// A value that prints as all zeros carries no minus sign (the rule of the
// older Fortran standard: no negative signed zero in formatted output).
TEST(Format, NegativeZeroPrintsUnsigned) {
  // The sign depends on the digits left after rounding, not on the sign of the input. At two
  // decimals -0.004 leaves only zeros and loses its minus, while -0.005 becomes -0.01 and keeps
  // it. Under 1P, -0.0001 is first scaled to -0.001 and still prints as zero.
  run_table({
      {"-0.0 in F", "(F6.2)", {-0.0}, "  0.00\n"},
      {"rounds to zero", "(F6.2)", {-0.004}, "  0.00\n"},
      {"rounds away from zero", "(F6.2)", {-0.005}, " -0.01\n"},
      {"-0.0 float", "(F6.2)", {-0.0f}, "  0.00\n"},
      {"-0.0 in 1P E", "(1P, E12.5)", {-0.0}, " 0.00000E+00\n"},
      {"-0.0 in 0P E", "(E12.5)", {-0.0}, " 0.00000E+00\n"},
      {"-0.0 in 1P F", "(1P, F6.2)", {-0.0001}, "  0.00\n"},
  });
}

TEST(Format, ExponentFields) {
  run_table({
      {"1P one digit before the point", "(1P,E12.5)", {123.5}, " 1.23500E+02\n"},
      {"0P mantissa below one", "(E12.5)", {123.5}, " 0.12350E+03\n"},
      {"0P negative, zero kept", "(E12.5)", {-123.5}, "-0.12350E+03\n"},
      {"0P negative, zero dropped", "(E11.5)", {-123.5}, "-.12350E+03\n"},
      {"0P does not fit", "(E10.5)", {-123.5}, "**********\n"},
      {"1P zero", "(1P, E12.5)", {0.0}, " 0.00000E+00\n"},
      {"0P zero", "(E12.5)", {0.0}, " 0.00000E+00\n"},
      {"1P small negative", "(1P, E12.5)", {-1.25e-5}, "-1.25000E-05\n"},
      {"1P carry into the exponent", "(1P, E12.5)", {9.999995}, " 1.00000E+01\n"},
      {"1P carry, float", "(1P,E12.5)", {9.999995f}, " 1.00000E+01\n"},
      {"1P with no comma", "(1PE12.5)", {123.5}, " 1.23500E+02\n"},
      {"float value exactly", "(1P, E16.8)", {0.1f}, "  1.00000001E-01\n"},
      {"three-digit exponent", "(1P, E12.5)", {1.5e120}, " 1.50000+120\n"},
      {"three-digit negative exponent", "(1P, E12.5)", {-1.5e-120}, "-1.50000-120\n"},
  });
}

// A scale factor stays in force for all later items, through groups and reversion, until another
// one replaces it. In an E field it only moves the point and adjusts the exponent, but in an F
// field it changes the printed number: 1.5 under 1P comes out as 15.000. That is why the first row
// sets 0P before F9.3.
TEST(Format, ScaleFactors) {
  run_table({
      {"1P E then 0P F", "(1X, 1P, 3E12.4, 0P, F9.3)", {1, 2, 3, 45.6789},
       "   1.0000E+00  2.0000E+00  3.0000E+00   45.679\n"},
      // F under 1P prints ten times the value.
      {"F under 1P", "(1P, E10.3, F8.3)", {2.0, 1.5}, " 2.000E+00  15.000\n"},
      {"F under 1P, digits shift exactly", "(1P, F8.4)", {0.123456}, "  1.2346\n"},
      {"scale stays over groups", "(1P, 2(E10.3, 1X))", {1.0, 2.0}, " 1.000E+00  2.000E+00 \n"},
      {"scale stays over reversion", "(1P, (E10.3))", {1.0, 2.0}, " 1.000E+00\n 2.000E+00\n"},
  });
}

// Infinity and NaN print as asterisks over the full width, whatever their sign, and not as words.
// Blanks around the field are still written, as the 1X row shows.
TEST(Format, NonFiniteValuesFillTheField) {
  run_table({
      {"inf in F", "(F8.3)", {inf}, "********\n"},
      {"nan in E", "(1P, E12.5)", {nan}, "************\n"},
      {"-inf in 0P E", "(1X, E10.3)", {-inf}, " **********\n"},
      {"float nan", "(F5.1)", {std::nanf("")}, "*****\n"},
  });
}

// The count before H takes exactly that many characters, so blanks, commas and parentheses inside
// them are text: 13H covers DIPOLE MOMENT and the comma after it separates items again. Strings
// shorter than an A width are padded on the left, and longer ones keep their first characters, so
// ABCD in A2 gives AB. The outer parentheses of a layout may be left out.
TEST(Format, TextAndBlanks) {
  run_table({
      {"quoted text", "(1X, 'ABC', 2X, 'D')", {}, " ABC  D\n"},
      {"doubled quote", "(' IT''S')", {}, " IT'S\n"},
      {"H text with blanks and comma", "(1X, 13HDIPOLE MOMENT, I3)", {7}, " DIPOLE MOMENT  7\n"},
      {"H text holding parentheses", "(3H(A),I2)", {1}, "(A) 1\n"},
      {"blanks around commas", "(1X, I3 , ' PATCHES')", {12}, "  12 PATCHES\n"},
      {"quote holding a parenthesis, bare list", "' ','PIVOT(',I3,')=',1P,E16.8", {7, 2.5},
       " PIVOT(  7)=  2.50000000E+00\n"},
      {"A takes the string's length", "(1X, A, '|')", {"AB C"}, " AB C|\n"},
      {"Aw right-justifies", "(A6, '|')", {"AB"}, "    AB|\n"},
      {"Aw truncates on the right", "(A2, '|')", {"ABCD"}, "AB|\n"},
      {"19A4 repeats", "(1X, 3A4, '|')", {"ABCD", "EFGH", "IJ"}, " ABCDEFGH  IJ|\n"},
      {"number given to A is a fault", "(A3)", {5}, "***\n"},
  });
}

// Each slash ends the current record and the end of the layout ends one more. Three slashes after
// 'A' therefore close its record and add two empty ones, and an empty layout still yields one line
// end. The $ item suppresses the final line end, so a prompt stays open for the answer.
TEST(Format, RecordsAndSlashes) {
  run_table({
      {"slash ends a record", "(1X, I2, /, 1X, I2)", {1, 2}, "  1\n  2\n"},
      {"slash without commas", "(F8.3/1X, I2)", {1.5, 3}, "   1.500\n  3\n"},
      {"n slashes give n-1 empty records between", "(1X, 'A', ///, 1X, 'B')", {}, " A\n\n\n B\n"},
      {"leading slashes", "(////33X, 'X')", {}, "\n\n\n\n" + std::string(33, ' ') + "X\n"},
      {"trailing slash", "(1X, 'A', /)", {}, " A\n\n"},
      {"page-break record", "('1')", {}, "1\n"},
      {"empty layout writes one empty record", "()", {}, "\n"},
      {"prompt without line end", "(' ENTER A', /, '     >', $)", {}, " ENTER A\n     >"},
  });
}

// Formatting runs on until it meets a data item with no value left. With the single value 1, the
// text ' A' is written, the second I3 stops the output, and ' B' never appears. If the values run
// out exactly at the last data item, nothing stops the output and the trailing text and slashes
// are written.
TEST(Format, ValueListExhaustion) {
  run_table({
      // Texts before the next data item are written, then the record ends.
      {"stops at next data item", "(1X, I3, ' A', I3, ' B')", {1}, "   1 A\n"},
      {"ends exactly at the last item: trailing text", "(1X, I3, ' METERS')", {5}, "   5 METERS\n"},
      {"trailing text and slash", "(1X, I3, ' M', /, ' NEXT')", {5}, "   5 M\n NEXT\n"},
      {"inside a group", "(1X, 3(I3, ','), ' END')", {1, 2}, "   1,  2,\n"},
      {"no values: texts up to the first data item", "(1X, 'N=', I3, ' X')", {}, " N=\n"},
      {"complex value is two reals", "(1X, 1P, 2E12.5)", {1.0f, -2.0f}, "  1.00000E+00-2.00000E+00\n"},
  });
}

// Reversion: with values left at the end of the layout, the record ends and
// the layout restarts at its last top-level group (with its repeat count).
TEST(Format, Reversion) {
  // The list holds 46 values: the 7 for the first I5, then 1 to 45 spread over records of 20, 20
  // and 5.
  std::vector<FmtArg> v;
  v.push_back(7);
  for (int k = 1; k <= 45; ++k) v.push_back(k);
  // 1X, I5 and 5X together take 11 columns, the same as the 11X of the continuation group, so the
  // number columns line up in all three lines.
  std::string line1 = "     7     ", line2 = std::string(11, ' '), line3 = std::string(11, ' ');
  char buf[8];
  // The comma operator makes the append part of the loop body; a semicolon there would append only
  // the last number. Each value takes five characters, matching I5, and fits buf with its
  // terminating null.
  for (int k = 1; k <= 20; ++k) std::snprintf(buf, sizeof buf, "%5d", k), line1 += buf;
  for (int k = 21; k <= 40; ++k) std::snprintf(buf, sizeof buf, "%5d", k), line2 += buf;
  for (int k = 41; k <= 45; ++k) std::snprintf(buf, sizeof buf, "%5d", k), line3 += buf;
  // After the first record the slash starts the indented line; value 45
  // leaves the last line short.
  EXPECT_EQ(kel::format("(1X, I5, 5X, 20I5, /, (11X, 20I5))", std::span<const FmtArg>(v)),
            line1 + "\n" + line2 + "\n" + line3 + "\n");

  // In the nested row the first record uses 1 to 5, and restarting at the outer 2(...) then gives
  // " 67" plus the blank of its second pass. In the last row the group to restart has no data
  // item, so repeating it could never use up the 2; the output ends after one record.
  run_table({
      {"no inner group: restart from the start", "(1X, I2)", {1, 2, 3}, "  1\n  2\n  3\n"},
      {"repeat count of the reverted group", "(1X, 'H', 2(1X, I1))", {1, 2, 3, 4, 5},
       " H 1 2\n 3 4\n 5 \n"},  // the 1X before the data item is written
      {"last of several top-level groups", "(1X, 2(I1), 'X', (1X, I1))", {1, 2, 3, 4, 5}, " 12X 3\n 4\n 5\n"},
      {"nested group: revert to its top-level group", "(I1, 2(1X, 2(I1)))", {1, 2, 3, 4, 5, 6, 7},
       "1 23 45\n 67 \n"},
      {"reverted part without data stops", "(I1, ('X'))", {1, 2}, "1X\n"},
  });
}

// The layouts of the report frame, worked column by column.
TEST(Format, ReportFrameLayouts) {
  // The layout has twelve data items for the twelve values, so it is used exactly once without
  // reversion. Integers, a string and floats share one value list, and each must meet an item of
  // its own kind.
  const std::string card_echo = kel::format(
      "(1X, '***** DATA CARD NO.', I3, 3X, A2, 1X, I3, 3(1X, I5), 6(1X, 1P, E12.5))",
      {5, "FR", 0, 2, 0, 0, 10.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(card_echo,
            " ***** DATA CARD NO.  5   FR   0     2     0     0"
            "  1.00000E+01  5.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00\n");
  EXPECT_EQ(kel::format("(/, ' RUN TIME =', F10.3)", {1.23456f}), "\n RUN TIME =     1.235\n");
  // Two strings for 20A4 end the record after the second; the unused repeats add no blanks.
  EXPECT_EQ(kel::format("(25X, 20A4)", {"ABCD", "EFGH"}), std::string(25, ' ') + "ABCDEFGH\n");
}

TEST(Format, ReportCollectsAndCachesLayouts) {
  // The same layout is written three times with different values, so anything kept from an earlier
  // call that leaked into the next would show in the text. The records join in call order, and
  // line adds its own line end.
  kel::Report r;
  for (int k = 0; k < 3; ++k) r.write("(1X, I2)", {k});
  r.line(" LITERAL");
  EXPECT_EQ(r.text(), "  0\n  1\n  2\n LITERAL\n");
}

TEST(Format, MalformedLayoutIsAProgrammingError) {
  for (const char* bad : {"(1X, I5", "(Q5)", "(F10)", "('ABC)", "(I)", "(1X))"}) {
    EXPECT_THROW(kel::format(bad, {1}), std::invalid_argument) << bad;
  }
}

}  // namespace
