// Card-image readers: the input deck (unit 5) and the free-format readers
// of geometry cards (readgm) and program cards (readmn).
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "shared/format.hpp"
#include "shared/numeric.hpp"

namespace kel {

// The input deck, one record at a time. A tab reads as a blank, a trailing
// carriage return is dropped, and a record is cut to 133 characters.
class Deck {
 public:
  explicit Deck(std::FILE* file) : file_(file) {}          // not owned
  explicit Deck(std::string text) : text_(std::move(text)) {}  // in-memory deck (tests)

  // Next record into `line`; false at end of file or on a read failure.
  bool next_line(std::string& line);

 private:
  std::FILE* file_ = nullptr;
  std::string text_;
  std::size_t pos_ = 0;
};

struct GeometryCard {
  std::string mnemonic = "  ";  // columns 1-2, upper case
  int i1 = 0, i2 = 0;
  std::array<real, 7> r{};      // F1..F7
};

struct ProgramCard {
  std::string mnemonic = "  ";
  std::array<int, 4> i{};       // I1..I4
  std::array<real, 6> r{};      // F1..F6
};

// Read the next card of the geometry section. Stops the run (RunStop) on a
// blank or one-character card, an over-long field, a field that does not
// convert, or end of file.
void readgm(Deck& deck, Report& report, GeometryCard& card);

// Read the next program card. A blank card gives mnemonic "  " and zeros.
void readmn(Deck& deck, Report& report, ProgramCard& card);

// a-z to A-Z in place.
void upper(std::string& s);

// Position (from 1) of the last non-blank character, 0 when all blank.
int ilen(std::string_view s);

}  // namespace kel
