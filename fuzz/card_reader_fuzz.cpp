// libFuzzer target of the card readers: any text read as a deck, card after
// card, by readgm and readmn in an order chosen by the card's first byte.
// A card either stops the run with one of the reader messages or gives
// finite values that read back the same when the card is written out again.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/format.hpp"
#include "shared/stop.hpp"
#include "solver/input/card_reader.hpp"

namespace {

bool is_reader_message(const std::string& m) {
  static const char* const known[] = {
      " READGM - ERROR DURING READ",           " READGM - ERROR PARSING GEOMETRY CARD ",
      " READGM - INTEGER MORE THAN 15 DIGITS", " READGM - FP NUMBER MORE THAN 15 DIGITS",
      " READMN - END OF FILE ON THE INPUT DECK", " READMN - ERROR DURING READ",
      " READMN - INTEGER MORE THAN 15 DIGITS", " READMN - FP NUMBER MORE THAN 15 DIGITS"};
  for (const char* k : known)
    if (m == k) return true;
  return false;
}

// A real as a field that converts exactly back: nine significant digits with
// a point (a field without a point has four implied decimals).
std::string real_field(float v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.8E", static_cast<double>(v));
  return buf;
}

void check_finite(const float* r, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(r[k])) std::abort();
}

// A card written from read values must read back without a stop.
template <class F>
void reread(F f) {
  try {
    f();
  } catch (...) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kel::Deck deck(text);
  kel::Report report;
  // which reader takes each card: the bits of a byte of the input
  const unsigned choice = size > 0 ? data[size / 2] : 0;
  // every card takes one record, so the deck ends after this many
  const std::size_t records = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (std::size_t card_no = 0; card_no < records; ++card_no) {
    const bool geometry = (choice >> (card_no % 8)) & 1u;
    try {
      if (geometry) {
        kel::GeometryCard c;
        kel::readgm(deck, report, c);
        check_finite(c.r.data(), c.r.size());
        // a card holds 132 columns: the integers and the reals read back apart
        const std::string ints = c.mnemonic + " " + std::to_string(c.i1) + " " + std::to_string(c.i2);
        std::string reals = c.mnemonic + " 0 0";
        for (float v : c.r) reals += " " + real_field(v);
        kel::Deck d2(ints + "\n" + reals + "\n");
        kel::GeometryCard a, b;
        reread([&] { kel::readgm(d2, report, a); kel::readgm(d2, report, b); });
        if (a.i1 != c.i1 || a.i2 != c.i2 || b.r != c.r) std::abort();
      } else {
        kel::ProgramCard c;
        kel::readmn(deck, report, c);
        check_finite(c.r.data(), c.r.size());
        std::string ints = c.mnemonic;
        for (int v : c.i) ints += " " + std::to_string(v);
        std::string reals = c.mnemonic + " 0 0 0 0";
        for (float v : c.r) reals += " " + real_field(v);
        kel::Deck d2(ints + "\n" + reals + "\n");
        kel::ProgramCard a, b;
        reread([&] { kel::readmn(d2, report, a); kel::readmn(d2, report, b); });
        if (a.i != c.i || b.r != c.r) std::abort();
      }
    } catch (const kel::RunStop& stop) {
      if (!is_reader_message(stop.console)) std::abort();
    }
    report.clear();
  }
  return 0;
}
