// Reader of a kelsolve report. It recognises the tables by their headings
// and reads their rows by the column layouts they are written with; the
// text between the tables (loading, environment, card echoes, timing) is
// passed over. A line inside a table that does not fit the table's layout
// stops the reading with its line number and the reason: nothing is
// guessed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "plot/tables.hpp"

namespace kel::plot {

class ParseError : public std::runtime_error {
 public:
  ParseError(int line, const std::string& why)
      : std::runtime_error("line " + std::to_string(line) + ": " + why), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// `z0_ohm` is the reference impedance of the reflection coefficient, VSWR
// and return loss added to the input parameters.
ParsedReport parse_report(std::string_view text, double z0_ohm = 50);

}  // namespace kel::plot
