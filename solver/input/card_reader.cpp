#include "solver/input/card_reader.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "shared/stop.hpp"
#include "solver/input/console_notes.hpp"

namespace kel {

namespace {

constexpr std::size_t card_columns = 133;  // columns of a card image
constexpr std::size_t max_field_chars = 15;

}  // namespace

// ---------------------------------------------------------------------------
// Deck
// ---------------------------------------------------------------------------

// One record: a tab reads as a blank, a carriage return just before the end
// of the record is dropped, and only the first 133 characters are kept (the
// rest of the record is consumed).
bool Deck::next_line(std::string& line) {
  line.clear();
  std::size_t read = 0;
  bool any = false;
  auto take = [&](char c) {
    ++read;
    if (line.size() < card_columns) line += (c == '\t') ? ' ' : c;
  };
  if (file_) {
    int c;
    while ((c = std::getc(file_)) != EOF) {
      any = true;
      if (c == '\n') break;
      take(static_cast<char>(c));
    }
    if (!any || std::ferror(file_)) return false;
  } else {
    if (pos_ >= text_.size()) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\n') break;
      take(c);
    }
  }
  if (read <= card_columns && !line.empty() && line.back() == '\r') line.pop_back();
  records_.push_back(line);
  return true;
}

// ---------------------------------------------------------------------------
// String utilities
// ---------------------------------------------------------------------------

void upper(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

int ilen(std::string_view s) {
  for (std::size_t i = s.size(); i > 0; --i)
    if (s[i - 1] != ' ') return static_cast<int>(i);
  return 0;
}

// ---------------------------------------------------------------------------
// Free-format card scanner shared by readgm and readmn
// ---------------------------------------------------------------------------

namespace {

struct Field {
  std::size_t begin = 0, length = 0;  // 0-based column, characters
};

// Fields of columns 3..scan_length: maximal runs of characters other than
// blank and comma. Returns the number found, at most max_fields.
template <std::size_t N>
int split_fields(std::string_view card, std::size_t scan_length, std::array<Field, N>& fields, int max_fields) {
  int n = 0;
  std::size_t i = 2;
  while (i < scan_length && n < max_fields) {
    if (card[i] == ' ' || card[i] == ',') {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < scan_length && card[i] != ' ' && card[i] != ',') ++i;
    fields[static_cast<std::size_t>(n++)] = Field{begin, i - begin};
  }
  return n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign followed by at least one decimal digit, within 32 bits.
bool convert_integer(std::string_view f, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
  if (i == f.size()) return false;
  long long v = 0;  // at most 15 characters: no overflow of 64 bits
  for (; i < f.size(); ++i) {
    if (!is_digit(f[i])) return false;
    v = v * 10 + (f[i] - '0');
  }
  if (negative) v = -v;
  if (v < -2147483648LL || v > 2147483647LL) return false;
  value = static_cast<int>(v);
  return true;
}

// Fixed point with four implied decimals:
//   [sign] digits [. digits] [ (E|D) [sign] digits | sign digits ]
// value = M · 10^(-k) · 10^e, M all mantissa digits, k the digits after the
// point (4 when there is no point), e the exponent. The decimal value is
// rounded once to single precision. A value beyond the single-precision
// range does not convert.
bool convert_real(std::string_view f, real& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';

  char digits[max_field_chars + 24];
  std::size_t nd = 0;
  int after_point = 0;
  bool point = false;
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (is_digit(c)) {
      digits[nd++] = c;
      if (point) ++after_point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (nd == 0) return false;

  long exponent = 0;
  if (i < f.size()) {
    if (f[i] == 'E' || f[i] == 'D') ++i;
    else if (f[i] != '+' && f[i] != '-') return false;
    bool exp_negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) exp_negative = f[i++] == '-';
    if (i == f.size()) return false;
    for (; i < f.size(); ++i) {
      if (!is_digit(f[i])) return false;
      exponent = exponent * 10 + (f[i] - '0');  // at most 13 digits: fits a long
    }
    if (exp_negative) exponent = -exponent;
  }
  const long scale = exponent - (point ? after_point : 4);

  // Correctly rounded conversion of the decimal M·10^scale.
  char text[sizeof digits + 32];
  std::size_t len = 0;
  if (negative) text[len++] = '-';
  for (std::size_t k = 0; k < nd; ++k) text[len++] = digits[k];
  len += static_cast<std::size_t>(std::snprintf(text + len, sizeof text - len, "e%ld", scale));
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  if (end != text + len || !std::isfinite(v)) return false;
  value = v;
  return true;
}

struct ReaderWords {
  const char* integer_too_long;
  const char* real_too_long;
  const char* read_error;
};

constexpr ReaderWords readgm_words{" READGM - INTEGER MORE THAN 15 DIGITS", " READGM - FP NUMBER MORE THAN 15 DIGITS",
                                   " READGM - ERROR DURING READ"};
constexpr ReaderWords readmn_words{" READMN - INTEGER MORE THAN 15 DIGITS", " READMN - FP NUMBER MORE THAN 15 DIGITS",
                                   " READMN - ERROR DURING READ"};

// Splits and converts the card: the first n_int fields are integers, the
// following ones reals; absent values stay 0.
template <std::size_t NI, std::size_t NR>
void convert_card(std::string_view card, std::size_t scan_length, const ReaderWords& words, std::array<int, NI>& ints,
                  std::array<real, NR>& reals) {
  constexpr int max_fields = static_cast<int>(NI + NR);
  std::array<Field, NI + NR> fields{};
  const int n = split_fields(card, scan_length, fields, max_fields);
  ints.fill(0);
  reals.fill(0);
  for (int k = 0; k < n && k < static_cast<int>(NI); ++k) {
    const Field& f = fields[static_cast<std::size_t>(k)];
    if (f.length > max_field_chars) stop_run(words.integer_too_long);
    if (!convert_integer(card.substr(f.begin, f.length), ints[static_cast<std::size_t>(k)]))
      stop_run(words.read_error);
  }
  for (int k = static_cast<int>(NI); k < n; ++k) {
    const Field& f = fields[static_cast<std::size_t>(k)];
    if (f.length > max_field_chars) stop_run(words.real_too_long);
    if (!convert_real(card.substr(f.begin, f.length), reals[static_cast<std::size_t>(k) - NI]))
      stop_run(words.read_error);
  }
}

// The card as 133 columns, blank-padded.
void pad_card(std::string& card) {
  if (card.size() < card_columns) card.append(card_columns - card.size(), ' ');
}

}  // namespace

std::vector<std::string_view> card_fields(std::string_view card) {
  std::array<Field, card_columns> fields{};
  const int n = split_fields(card, card.size(), fields, static_cast<int>(card_columns));
  std::vector<std::string_view> out;
  for (int k = 0; k < n; ++k)
    out.push_back(card.substr(fields[static_cast<std::size_t>(k)].begin, fields[static_cast<std::size_t>(k)].length));
  return out;
}

bool integer_field(std::string_view field, int& value) {
  return field.size() <= max_field_chars && convert_integer(field, value);
}

bool real_field(std::string_view field, real& value) {
  return field.size() <= max_field_chars && convert_real(field, value);
}

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

void readgm(Deck& deck, Report& report, GeometryCard& card) {
  static std::string buffer;  // reused from card to card
  if (!deck.next_line(buffer)) stop_run(" READGM - ERROR DURING READ");
  pad_card(buffer);
  std::size_t scan_length = static_cast<std::size_t>(ilen(buffer));
  if (scan_length < 2) {
    report.line(" GEOMETRY DATA CARD ERROR");
    report.line(std::string_view(buffer).substr(0, 1));
    stop_run(" READGM - ERROR PARSING GEOMETRY CARD ");
  }
  upper(buffer);
  buffer[card_columns - 1] = ' ';  // column 133 is always blank
  card.mnemonic.assign(buffer, 0, 2);
  std::array<int, 2> ints{};
  convert_card(buffer, scan_length, readgm_words, ints, card.r);
  card.i1 = ints[0];
  card.i2 = ints[1];
  note_implied_decimals(deck, 2, card.r);
}

void readmn(Deck& deck, Report&, ProgramCard& card) {
  static std::string buffer;
  if (!deck.next_line(buffer)) stop_run(" READMN - END OF FILE ON THE INPUT DECK");
  pad_card(buffer);
  upper(buffer);
  buffer[card_columns - 1] = ' ';
  card.mnemonic.assign(buffer, 0, 2);
  convert_card(buffer, card_columns - 1, readmn_words, card.i, card.r);
  note_implied_decimals(deck, 4, card.r);
}

}  // namespace kel
