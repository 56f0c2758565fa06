// Card-image readers: the input deck (unit 5) and the free-format readers
// of geometry cards (readgm) and program cards (readmn).
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

  // Records read so far, as read (tabs as blanks, no carriage return);
  // record n is line n of the deck file.
  int line_number() const { return static_cast<int>(records_.size()); }
  const std::string& record(int line) const { return records_[static_cast<std::size_t>(line - 1)]; }

 private:
  std::FILE* file_ = nullptr;
  std::string text_;
  std::size_t pos_ = 0;
  std::vector<std::string> records_;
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

// The fields of a card image from column 3 on, as the readers split them
// (runs of characters other than blank and comma).
std::vector<std::string_view> card_fields(std::string_view card);

// Conversion of one field as the readers do it: an integer, or a real with
// four implied decimals when it has no decimal point. False when the field
// does not convert.
bool integer_field(std::string_view field, int& value);
bool real_field(std::string_view field, real& value);

// a-z to A-Z in place.
void upper(std::string& s);

// Position (from 1) of the last non-blank character, 0 when all blank.
int ilen(std::string_view s);

}  // namespace kel
