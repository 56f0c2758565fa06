// Reads one report line back under the layout that wrote it. Fields are
// taken by column, never by splitting on blanks, so fields that touch
// ("0.05556-135.00000") come apart exactly as they were written.
//
// The layout notation is the writer's: nX, 'text', Iw, Fw.d, Ew.d, Aw, kP
// and n(group) or a count on a single item. Reading is strict: X columns
// must be blank, texts must match, an I field must be an integer, an F
// field a fixed-point number with exactly d decimals and an E field an
// exponent number with d decimals (E+nn, or +nnn without the letter beyond
// 99), each right-justified. A field of asterisks (a value that did not
// fit, or was not finite) reads as NaN and is counted. A line shorter than
// the layout reads as if padded with blanks; text beyond it is an error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kel::plot {

struct FieldSpec {
  char kind;  // 'I', 'F', 'E' or 'A'
  int col;    // 0-based first column
  int width;
  int d;      // digits after the point (F, E)
};

class RowLayout {
 public:
  explicit RowLayout(std::string_view layout);  // throws std::invalid_argument when malformed

  const std::vector<FieldSpec>& fields() const { return fields_; }
  int width() const { return width_; }

  // Numbers of the I, F and E fields into `nums` and the A fields into
  // `texts`, both in field order. False with the reason in `why` (naming
  // the column, 1-based) when the line does not fit the layout.
  bool read(std::string_view line, std::vector<double>& nums, std::vector<std::string>& texts,
            std::string& why) const;
  // Fields of asterisks seen by the last successful read.
  int missing() const { return missing_; }

 private:
  struct Text {
    int col;
    std::string text;
  };
  std::vector<FieldSpec> fields_;
  std::vector<Text> texts_;
  std::vector<int> blanks_;  // columns of X items, as (col, width) pairs
  int width_ = 0;
  mutable int missing_ = 0;
};

// The value of one numeric field (already cut out, blanks included) or
// false; `kind` and `d` as in FieldSpec. NaN for a field of asterisks.
bool read_number(std::string_view field, char kind, int d, double& out);

}  // namespace kel::plot
