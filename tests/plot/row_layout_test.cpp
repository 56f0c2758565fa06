// Reading report lines back by column under the layout that wrote them:
// the writer's own output reads back to the printed values, fields that
// touch come apart, and lines that do not fit are refused with the column.
#include "plot/row_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/format.hpp"

namespace kel::plot {
namespace {

// Lines written by the report formatter for random values read back to
// the values as printed (re-formatting them gives the same line).
TEST(RowLayout, ReadsBackWhatTheFormatterWrites) {
  // Scale factors switch on with 1P and off with 0P, inside and outside repeated groups, so the
  // reader has to expand groups and carry the scale in the same way as the writer.
  const char* layouts[] = {
      "(1X, I5, 4F10.5, 1X, 3F10.5, 1X, 3I5, 2X, I5)",
      "(2(1X, I5), 1P, 9E12.5)",
      "(1X, 2I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3)",
      "(1X, 3F7.3, 2(1P, E11.4, 0P, F8.2), 1P, 6E10.2)",
      "(2X, 3(2X, F9.4), 1X, 3(3X, 1P, E11.4, 2X, 0P, F7.2))",
      "(2(1X, I4, 1X, I4, 1X, I5, 2X), F9.3, 2X, 1P, 2(2X, E12.5, 1X, E12.5))",
  };
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> mant(-9.99, 9.99);
  // These bounds fit the narrowest integer field, I4: a value that overflowed would print as
  // asterisks and could not be written back.
  std::uniform_int_distribution<int> expo(-12, 3), ints(-99, 999);
  for (const char* l : layouts) {
    const RowLayout layout(l);
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<FmtArg> args;
      for (const FieldSpec& f : layout.fields()) {
        // F values are sized to the room before the point: F10.5 leaves 5 columns, giving up to
        // 9.99 in size, while F7.3 leaves 4, giving up to 0.999.
        if (f.kind == 'I') args.emplace_back(ints(gen));
        else if (f.kind == 'F') args.emplace_back(mant(gen) * (f.width - f.d > 4 ? 10 : 1) / 10);
        else args.emplace_back(mant(gen) * std::pow(10.0, expo(gen)));
      }
      std::string line = format(l, std::span<const FmtArg>(args));
      line.pop_back();  // newline
      std::vector<double> nums;
      std::vector<std::string> texts;
      std::string why;
      ASSERT_TRUE(layout.read(line, nums, texts, why)) << l << "\n" << line << "\n" << why;
      // Printing has rounded the values, so they can't be compared with args; the text is compared
      // instead.
      std::vector<FmtArg> back(nums.begin(), nums.end());
      for (std::size_t i = 0; i < back.size(); ++i)
        if (layout.fields()[i].kind == 'I') back[i] = FmtArg(static_cast<long long>(nums[i]));
      std::string again = format(l, std::span<const FmtArg>(back));
      again.pop_back();
      EXPECT_EQ(again, line) << l;
    }
  }
}

TEST(RowLayout, FieldsThatTouchComeApart) {
  // A segment pointing down toward -x, -y: elevation and azimuth fill
  // their fields and touch each other.
  const RowLayout seg("(1X, I5, 4F10.5, 1X, 3F10.5, 1X, 3I5, 2X, I5)");
  // Azimuth takes columns 58 to 67, and -135.00000 fills all ten, leaving no blank after the
  // elevation in 48 to 57. Splitting at blanks would merge the two.
  const std::string line =
      "     1  -0.02500  -0.02500  -0.02500   0.08660  -35.26439-135.00000   0.00100     0    1    2      1";
  std::vector<double> v;
  std::vector<std::string> t;
  std::string why;
  ASSERT_TRUE(seg.read(line, v, t, why)) << why;
  EXPECT_DOUBLE_EQ(v[5], -35.26439);
  EXPECT_DOUBLE_EQ(v[6], -135.0);
  EXPECT_DOUBLE_EQ(v[7], 0.001);
  // Impedance parts that touch: 1.01952E+02-1.10411E+02.
  const RowLayout src("(2(1X, I5), 1P, 9E12.5)");
  ASSERT_TRUE(src.read("     1     5 1.00000E+00 0.00000E+00 4.51419E-03-4.88872E-03 1.01952E+02-1.10411E+02"
                       " 4.51419E-03-4.88872E-03 2.25710E-03",
                       v, t, why))
      << why;
  // The vectors still hold the first line's values, so index 6 is right only if read replaces
  // their contents instead of appending.
  EXPECT_DOUBLE_EQ(v[6], 101.952);
  EXPECT_DOUBLE_EQ(v[7], -110.411);
}

TEST(RowLayout, ExponentsBeyondTwoDigitsAndAsterisks) {
  const RowLayout l("(1X, 1P, 2E12.5, I4)");
  std::vector<double> v;
  std::vector<std::string> t;
  std::string why;
  // A three-digit exponent drops its E, so 1.23450+100 means 1.2345e100; each number ends where
  // its 12 columns end.
  ASSERT_TRUE(l.read("  1.23450+100-2.00000-123****", v, t, why)) << why;
  EXPECT_DOUBLE_EQ(v[0], 1.2345e100);
  EXPECT_DOUBLE_EQ(v[1], -2e-123);
  // Asterisks are accepted as a value that was not printed: the field keeps its place as NaN and
  // is counted by missing().
  EXPECT_TRUE(std::isnan(v[2]));
  EXPECT_EQ(l.missing(), 1);
}

TEST(RowLayout, RefusesLinesThatDoNotFit) {
  // Columns count from 1: I5 is 2-6, F9.4 7-15, blanks 16-17, MHZ 18-20, E11.4 21-31 and A6 32-37,
  // so extra text is reported at 38.
  const RowLayout l("(1X, I5, F9.4, 2X, 'MHZ', 1P, E11.4, A6)");
  struct Case {
    const char* line;
    // Empty when the line must be accepted. A line that ends early is read as if padded with
    // blanks, and a blank number field is refused, not taken as zero.
    const char* why;
  } cases[] = {
      {"     1   0.0519  MHZ 1.0000E+00LINEAR", ""},
      {"     1   0.051   MHZ 1.0000E+00LINEAR", "column 7: '   0.051 ' is not an F9.4 number"},
      {"     1   0.0519  MHZ 1.0000E+0 LINEAR", "column 21: ' 1.0000E+0 ' is not an E11.4 number"},
      {"     1   0.0519  MHZ 1.00000E+00INEAR", "column 21: ' 1.00000E+0' is not an E11.4 number"},
      {"    1.   0.0519  MHZ 1.0000E+00LINEAR", "column 2: '   1.' is not an I5 number"},
      {"     1   0.0519 xMHZ 1.0000E+00LINEAR", "column 16: text where the layout has blanks"},
      {"     1   0.0519  KHZ 1.0000E+00LINEAR", "column 18: 'MHZ' expected"},
      {"     1   0.0519  MHZ 1.0000E+00LINEAR  7", "column 38: text after the last field"},
      {"     1   0.0519  MHZ", "column 21: '           ' is not an E11.4 number"},
      {"x    1   0.0519  MHZ 1.0000E+00LINEAR", "column 1: text where the layout has blanks"},
      {"     1   0.05 9  MHZ 1.0000E+00LINEAR", "column 7: '   0.05 9' is not an F9.4 number"},
      {"     1 ** 0.05   MHZ 1.0000E+00LINEAR", "column 7: ' ** 0.05 ' is not an F9.4 number"},
  };
  for (const Case& c : cases) {
    std::vector<double> v;
    std::vector<std::string> t;
    std::string why;
    EXPECT_EQ(l.read(c.line, v, t, why), *c.why == 0) << c.line;
    // On success this also requires the message to stay empty.
    EXPECT_EQ(why, c.why) << c.line;
  }
  // Bad layouts fail on construction: no closing parenthesis, an unknown letter, an F without its
  // digit count.
  EXPECT_THROW(RowLayout("(1X, I5"), std::invalid_argument);
  EXPECT_THROW(RowLayout("(1X, Q5)"), std::invalid_argument);
  EXPECT_THROW(RowLayout("(F9)"), std::invalid_argument);
}

}  // namespace
}  // namespace kel::plot
