#include "shared/format.hpp"

#include <array>
#include <cerrno>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "shared/interrupt.hpp"
#include "shared/stop.hpp"

namespace kel {
namespace {

// ---------------------------------------------------------------------------
// Parsed layout
// ---------------------------------------------------------------------------

enum class Op : unsigned char {
  text,    // literal characters (quoted or H)
  blanks,  // nX
  slash,   // end of record
  integer, // Iw
  fixed,   // Fw.d
  expo,    // Ew.d (also Dw.d)
  alpha,   // Aw (w = 0: the string's own length)
  scale,   // kP
  colon,   // stop here when the value list is exhausted
  dollar,  // do not end the last record
  open,    // n( ... : n = repeat count, match = index of the closing item
  close,   // ) : match = index of the opening item
};

struct Item {
  Op op;
  int n = 0;      // width, count, scale factor or repeat count
  int d = 0;      // digits after the point
  int match = 0;  // partner of an open/close item; text offset for text
  int len = 0;    // text length
};

constexpr int max_width = 200;   // widest field or blank run accepted
constexpr int max_nesting = 16;  // deepest group nesting accepted

struct Layout {
  std::vector<Item> items;
  std::string texts;     // pool of literal texts
  int reversion = 0;     // index where the layout is taken up again
  bool reversion_has_data = false;  // an I, F, E or A item from `reversion` on
};

[[noreturn]] void bad_layout(std::string_view layout, std::size_t pos, const char* why) {
  throw std::invalid_argument("bad report layout at column " + std::to_string(pos + 1) + " (" + why +
                              "): " + std::string(layout));
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s), end_(s.size()) {}

  Layout parse() {
    Layout lay;
    // A layout is normally written in parentheses; a bare item list (as in
    // ' ','PIVOT(',I3,')=',1P,E16.8) is read the same.
    std::size_t body_begin = 0, body_end = s_.size();
    skip_blanks();
    if (pos_ < s_.size() && s_[pos_] == '(') {
      const std::size_t close = matching_paren(pos_);
      std::size_t after = close + 1;
      while (after < s_.size() && s_[after] == ' ') ++after;
      if (after == s_.size()) {
        body_begin = pos_ + 1;
        body_end = close;
      }
    }
    pos_ = body_begin;
    end_ = body_end;

    std::array<int, max_nesting> open_stack{};
    int depth = 0;
    int last_top_group = -1;
    while (true) {
      skip_separators();
      if (pos_ >= end_) break;
      const std::size_t start = pos_;
      char c = s_[pos_];
      if (c == '\'' || c == '"') {
        read_quoted(lay);
        continue;
      }
      if (c == ')') {
        if (depth == 0) bad_layout(s_, pos_, "unbalanced )");
        const int open_index = open_stack[--depth];
        Item it{Op::close};
        it.match = open_index;
        lay.items[open_index].match = static_cast<int>(lay.items.size());
        lay.items.push_back(it);
        if (depth == 0) last_top_group = open_index;
        ++pos_;
        continue;
      }
      if (c == '/') {
        lay.items.push_back(Item{Op::slash});
        ++pos_;
        continue;
      }
      if (c == ':') {
        lay.items.push_back(Item{Op::colon});
        ++pos_;
        continue;
      }
      if (c == '$' || c == '\\') {
        lay.items.push_back(Item{Op::dollar});
        ++pos_;
        continue;
      }

      // Optional count (signed only in front of P).
      bool negative = false;
      if (c == '-' || c == '+') {
        negative = c == '-';
        ++pos_;
        skip_blanks();
      }
      int count = -1;
      if (pos_ < end_ && is_digit(s_[pos_])) count = read_number();
      skip_blanks();
      if (pos_ >= end_) bad_layout(s_, start, "item expected");
      c = upper(s_[pos_]);
      if (negative && c != 'P') bad_layout(s_, start, "sign outside a scale factor");

      switch (c) {
        case 'P': {
          if (count < 0) bad_layout(s_, start, "scale factor needs a count");
          Item it{Op::scale};
          it.n = negative ? -count : count;
          lay.items.push_back(it);
          ++pos_;
          break;  // an F or E item may follow directly (1PE12.5)
        }
        case 'X': {
          Item it{Op::blanks};
          it.n = count < 0 ? 1 : count;
          if (it.n > max_width) bad_layout(s_, start, "too many blanks");
          lay.items.push_back(it);
          ++pos_;
          break;
        }
        case 'H': {
          if (count <= 0) bad_layout(s_, start, "H text needs a count");
          ++pos_;
          if (pos_ + static_cast<std::size_t>(count) > end_) bad_layout(s_, start, "H text runs past the end");
          add_text(lay, s_.substr(pos_, static_cast<std::size_t>(count)));
          pos_ += static_cast<std::size_t>(count);
          break;
        }
        case '(': {
          if (depth == max_nesting) bad_layout(s_, start, "groups nested too deeply");
          Item it{Op::open};
          it.n = count < 0 ? 1 : count;
          if (it.n == 0) bad_layout(s_, start, "zero repeat count");
          open_stack[depth++] = static_cast<int>(lay.items.size());
          lay.items.push_back(it);
          ++pos_;
          break;
        }
        case '/': {
          for (int k = 0; k < (count < 0 ? 1 : count); ++k) lay.items.push_back(Item{Op::slash});
          ++pos_;
          break;
        }
        case 'I':
        case 'F':
        case 'E':
        case 'D':
        case 'A': {
          ++pos_;
          Item it{c == 'I' ? Op::integer : c == 'A' ? Op::alpha : c == 'F' ? Op::fixed : Op::expo};
          skip_blanks();
          const bool has_width = pos_ < end_ && is_digit(s_[pos_]);
          if (has_width) it.n = read_number();
          if (c != 'A' && (!has_width || it.n == 0)) bad_layout(s_, start, "field width expected");
          if (it.n > max_width) bad_layout(s_, start, "field too wide");
          skip_blanks();
          if (c == 'F' || c == 'E' || c == 'D') {
            if (pos_ >= end_ || s_[pos_] != '.') bad_layout(s_, start, "digits after the point expected");
            ++pos_;
            skip_blanks();
            if (pos_ >= end_ || !is_digit(s_[pos_])) bad_layout(s_, start, "digits after the point expected");
            it.d = read_number();
            if (it.d > max_width) bad_layout(s_, start, "too many digits");
          }
          // A repeat count on a single item repeats that item.
          const int repeat = count < 0 ? 1 : count;
          if (repeat > 1000) bad_layout(s_, start, "repeat count too large");
          for (int k = 0; k < repeat; ++k) lay.items.push_back(it);
          break;
        }
        case 'B': {  // BN, BZ: input only; nothing on output
          ++pos_;
          if (pos_ < end_ && (upper(s_[pos_]) == 'N' || upper(s_[pos_]) == 'Z')) ++pos_;
          break;
        }
        default:
          bad_layout(s_, start, "unknown item");
      }
    }
    if (depth != 0) bad_layout(s_, end_, "unclosed (");
    lay.reversion = last_top_group < 0 ? 0 : last_top_group;
    for (std::size_t k = static_cast<std::size_t>(lay.reversion); k < lay.items.size(); ++k) {
      const Op op = lay.items[k].op;
      if (op == Op::integer || op == Op::fixed || op == Op::expo || op == Op::alpha) lay.reversion_has_data = true;
    }
    return lay;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

  void skip_blanks() {
    while (pos_ < end_ && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  void skip_separators() {
    while (pos_ < end_ && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == ',')) ++pos_;
  }
  int read_number() {
    long v = 0;
    while (pos_ < end_ && (is_digit(s_[pos_]) || s_[pos_] == ' ')) {
      if (s_[pos_] != ' ') {
        v = v * 10 + (s_[pos_] - '0');
        if (v > 100000) bad_layout(s_, pos_, "number too large");
      }
      ++pos_;
    }
    return static_cast<int>(v);
  }
  // Index of the parenthesis closing the one at `open`, skipping quoted and H texts.
  std::size_t matching_paren(std::size_t open) const {
    int level = 0;
    for (std::size_t i = open; i < s_.size(); ++i) {
      const char c = s_[i];
      if (c == '\'' || c == '"') {
        for (++i; i < s_.size(); ++i) {
          if (s_[i] == c) {
            if (i + 1 < s_.size() && s_[i + 1] == c) ++i;
            else break;
          }
        }
        continue;
      }
      if (is_digit(c)) {
        std::size_t j = i;
        long n = 0;
        while (j < s_.size() && is_digit(s_[j])) n = n * 10 + (s_[j++] - '0');
        // nH text, unless the digits end a width (F10.5H is not a thing).
        const bool after_item = i > 0 && (is_digit(s_[i - 1]) || s_[i - 1] == '.' || (upper(s_[i - 1]) >= 'A' && upper(s_[i - 1]) <= 'Z'));
        if (!after_item && j < s_.size() && upper(s_[j]) == 'H' && n > 0) {
          i = j + static_cast<std::size_t>(n);
          continue;
        }
        i = j - 1;
        continue;
      }
      if (c == '(') ++level;
      if (c == ')' && --level == 0) return i;
    }
    bad_layout(s_, open, "unclosed (");
  }
  void read_quoted(Layout& lay) {
    const char q = s_[pos_];
    const std::size_t start = pos_;
    ++pos_;
    const std::size_t off = lay.texts.size();
    while (true) {
      if (pos_ >= end_) bad_layout(s_, start, "unterminated text");
      if (s_[pos_] == q) {
        if (pos_ + 1 < end_ && s_[pos_ + 1] == q) {  // doubled quote
          lay.texts += q;
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      lay.texts += s_[pos_++];
    }
    Item it{Op::text};
    it.match = static_cast<int>(off);
    it.len = static_cast<int>(lay.texts.size() - off);
    lay.items.push_back(it);
  }
  void add_text(Layout& lay, std::string_view t) {
    Item it{Op::text};
    it.match = static_cast<int>(lay.texts.size());
    it.len = static_cast<int>(t.size());
    lay.texts += t;
    lay.items.push_back(it);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Layouts are constants of the program: parse each text once. Most calls
// pass the same literal again, so a small table keyed by the address of the
// text answers first; its entry is taken only when the text there still
// reads the same (a caller's buffer may be reused for another layout).
const Layout& layout_for(std::string_view text) {
  static std::unordered_map<std::string, Layout, TextHash, std::equal_to<>> cache;
  struct Recent {
    const char* data = nullptr;
    const std::string* key = nullptr;  // points into `cache`, whose nodes stay put
    const Layout* layout = nullptr;
  };
  static std::array<Recent, 256> recent{};
  Recent& slot = recent[(reinterpret_cast<std::uintptr_t>(text.data()) >> 3) % recent.size()];
  if (slot.key != nullptr && slot.data == text.data() && slot.key->size() == text.size() &&
      (text.empty() || std::memcmp(slot.key->data(), text.data(), text.size()) == 0))
    return *slot.layout;

  auto it = cache.find(text);
  if (it == cache.end()) it = cache.emplace(std::string(text), Parser(text).parse()).first;
  slot = Recent{text.data(), &it->first, &it->second};
  return it->second;
}

// ---------------------------------------------------------------------------
// Field editing. Every field is built in a small stack buffer and then
// appended right-justified; a field that does not fit is w asterisks.
// ---------------------------------------------------------------------------

constexpr int field_buffer = 512;

void put_stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

void put_right(std::string& out, int w, const char* s, int len) {
  if (len > w) {
    put_stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  out.append(s, static_cast<std::size_t>(len));
}

// ---------------------------------------------------------------------------
// Exact decimal digits. A double is m·2^e with an integer m below 2^53, so
// a·10^q is a ratio of integers; when both fit 128 bits its integer part
// and the rounding come out exactly, without the C library.
// ---------------------------------------------------------------------------

using u128 = unsigned __int128;

constexpr int max_pow10 = 38;  // 10^38 < 2^128
constexpr std::array<u128, max_pow10 + 1> pow10 = [] {
  std::array<u128, max_pow10 + 1> t{};
  u128 v = 1;
  for (auto& p : t) {
    p = v;
    v *= 10;
  }
  return t;
}();
constexpr u128 u128_max = ~u128(0);

// a = m·2^e exactly, m odd (or a = 0: m = 0). a is finite and >= 0.
void split_binary(double a, std::uint64_t& m, int& e) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  m = bits & ((std::uint64_t(1) << 52) - 1);
  if (biased == 0) {
    e = -1074;
  } else {
    m |= std::uint64_t(1) << 52;
    e = biased - 1075;
  }
  if (m == 0) {
    e = 0;
    return;
  }
  const int tz = std::countr_zero(m);
  m >>= tz;
  e += tz;
}

// The integer part of a·10^q (a finite, >= 0) and whether the rest is at
// least one half, i.e. a·10^q rounded to nearest with halfway cases away
// from zero is whole + half_up. False when the operands do not fit.
bool scaled_value(double a, int q, u128& whole, bool& half_up) {
  if (q > max_pow10 || q < -max_pow10) return false;
  std::uint64_t m;
  int e;
  split_binary(a, m, e);
  u128 num = m;
  if (q > 0) {
    if (num > u128_max / pow10[static_cast<std::size_t>(q)]) return false;
    num *= pow10[static_cast<std::size_t>(q)];
  }
  if (e > 0) {
    if (e >= 128 || (num >> (128 - e)) != 0) return false;
    num <<= e;
  }
  const int s = e < 0 ? -e : 0;  // binary places of num
  if (q >= 0) {
    if (s == 0) {
      whole = num;
      half_up = false;
    } else if (s >= 128) {  // below one; one half only for s = 128
      whole = 0;
      half_up = s == 128 && (num >> 127) != 0;
    } else {
      whole = num >> s;
      half_up = (num & ((u128(1) << s) - 1)) >= (u128(1) << (s - 1));
    }
    return true;
  }
  const u128 p10 = pow10[static_cast<std::size_t>(-q)];
  if (s >= 128 || (s > 0 && (p10 >> (128 - s)) != 0)) return false;
  const u128 den = p10 << s;
  whole = num / den;
  const u128 rest = num % den;
  half_up = rest >= den - rest;
  return true;
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v, most significant first, no leading zeros ("0" for
// zero); returns their count (at most 39).
int decimal_digits(u128 v, char* out) {
  char buf[40];
  int pos = 40;
  while (v > UINT64_MAX) {
    // Nineteen digits at a time off the top range.
    const u128 chunk = pow10[19];
    auto low = static_cast<std::uint64_t>(v % chunk);
    v /= chunk;
    for (int i = 0; i < 19; ++i) {
      buf[--pos] = static_cast<char>('0' + low % 10);
      low /= 10;
    }
  }
  auto n = static_cast<std::uint64_t>(v);
  while (n >= 100) {
    const auto r = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    buf[--pos] = digit_pairs[r + 1];
    buf[--pos] = digit_pairs[r];
  }
  if (n >= 10) {
    const auto r = static_cast<std::size_t>(n) * 2;
    buf[--pos] = digit_pairs[r + 1];
    buf[--pos] = digit_pairs[r];
  } else {
    buf[--pos] = static_cast<char>('0' + n);
  }
  const int len = 40 - pos;
  std::memcpy(out, buf + pos, static_cast<std::size_t>(len));
  return len;
}

void edit_integer(std::string& out, int w, long long v) {
  char buf[24];
  int len = 0;
  // The magnitude as unsigned: -LLONG_MIN does not fit a long long.
  const auto mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  if (v < 0) buf[len++] = '-';
  len += decimal_digits(mag, buf + len);
  put_right(out, w, buf, len);
}

bool all_zero(const char* digits, int len) {
  for (int i = 0; i < len; ++i)
    if (digits[i] >= '1' && digits[i] <= '9') return false;
  return true;
}

// Fw.d under scale factor k: the value times 10^k, d digits after the point,
// rounded to nearest on the exact binary value, halfway cases away from
// zero. The leading 0 of a value below 1 is shown when there is room. A
// negative value that prints as all zeros prints without its minus sign.
//
// The digits: all of them (integer part of at least one digit, then d + k
// places for k > 0, d otherwise), their count nd, and int_digits, the count
// before the point once it has moved k places right.
bool fixed_digits_exact(double a, int d, int k, char* digits, int& nd, int& int_digits) {
  if (k < 0) return false;
  const int places = d + k;
  u128 whole;
  bool half_up;
  if (!scaled_value(a, places, whole, half_up)) return false;
  char buf[40];
  const int len = decimal_digits(whole + (half_up ? 1 : 0), buf);
  const int pad = len < places + 1 ? places + 1 - len : 0;
  std::memset(digits, '0', static_cast<std::size_t>(pad));
  std::memcpy(digits + pad, buf, static_cast<std::size_t>(len));
  nd = pad + len;
  int_digits = nd - d;
  return true;
}

// The general path, for reals the exact integer path cannot hold (very
// large or very small magnitudes, many places, a negative scale factor on
// F): the C library writes the complete decimal expansion of the double
// (it ends within 1074 places), which is then cut at the last place shown
// and rounded up when the first digit cut is 5 or more. False when the
// field is asterisks.
constexpr int all_places = 1075;
constexpr int expansion_buffer = 1500;  // 310 integer digits, point, places

// Adds one to the digit string s[0..len) (the carry may leave it all zeros;
// returns true then, the caller puts a 1 in front).
bool increment_digits(char* s, int len) {
  for (int i = len - 1; i >= 0; --i) {
    if (s[i] != '9') {
      ++s[i];
      return false;
    }
    s[i] = '0';
  }
  return true;
}

bool fixed_digits_general(int w, int d, int k, double a, char* digits, int& nd, int& int_digits) {
  int shift = 0;  // decimal places to move the point right
  if (k > 0) shift = k;
  else if (k < 0) a *= std::pow(10.0, k);
  // More integer digits than the field has columns can never fit.
  if (a >= std::pow(10.0, w - shift + 1)) return false;
  const int places = d + shift;
  if (places >= all_places) return false;

  char raw[expansion_buffer];
  const int raw_len = std::snprintf(raw, sizeof raw, "%.*f", all_places, a);
  if (raw_len <= 0 || raw_len >= expansion_buffer) return false;
  const char* point = std::strchr(raw, '.');
  const int int_len = static_cast<int>(point - raw);
  if (1 + int_len + places >= field_buffer) return false;
  // Integer digits, then `places` places; round on the next one.
  nd = 0;
  digits[nd++] = '0';  // room for a carry
  for (int i = 0; i < int_len; ++i) digits[nd++] = raw[i];
  for (int i = 0; i < places; ++i) digits[nd++] = point[1 + i];
  if (point[1 + places] >= '5') increment_digits(digits, nd);
  int_digits = nd - places + shift;
  return true;
}

void edit_fixed(std::string& out, int w, int d, int k, double x) {
  if (!std::isfinite(x)) return put_stars(out, w);
  const bool negative = std::signbit(x);
  const double a = std::fabs(x);
  char digits[field_buffer];
  int nd = 0, int_digits = 0;
  if (!fixed_digits_exact(a, d, k, digits, nd, int_digits) &&
      !fixed_digits_general(w, d, k, a, digits, nd, int_digits))
    return put_stars(out, w);

  int lead = 0;  // skip leading zeros of the integer part
  while (lead < int_digits && digits[lead] == '0') ++lead;

  char field[field_buffer];
  int len = 0;
  const bool minus = negative && !all_zero(digits, nd);
  if (minus) field[len++] = '-';
  const bool int_empty = lead == int_digits;
  // Length without the optional zero: sign + integer digits + point + d.
  const int needed = len + (int_digits - lead) + 1 + d;
  if (needed > w) return put_stars(out, w);
  if (int_empty && needed + 1 <= w) field[len++] = '0';
  for (int i = lead; i < int_digits; ++i) field[len++] = digits[i];
  field[len++] = '.';
  for (int i = int_digits; i < nd; ++i) field[len++] = digits[i];
  put_right(out, w, field, len);
}

// The sig significant digits of a (> 0) rounded to nearest, halfway cases
// away from zero, and the exponent exp0 of the form 0.ddd·10^exp0.
bool exponent_digits_exact(double a, int sig, char* digits, int& exp0) {
  if (sig > 30) return false;
  std::uint64_t m;
  int e;
  split_binary(a, m, e);
  // 2^b <= a < 2^(b+1) puts the decimal exponent at floor(b·log10 2) or
  // one above; the integer part of a·10^q decides.
  const int b = e + static_cast<int>(std::bit_width(m)) - 1;
  int x0 = (b * 78913) >> 18;
  const u128 low = pow10[static_cast<std::size_t>(sig - 1)], high = pow10[static_cast<std::size_t>(sig)];
  u128 whole = 0;
  bool half_up = false;
  for (int tries = 0;; ++tries) {
    if (tries == 3 || !scaled_value(a, sig - 1 - x0, whole, half_up)) return false;
    if (whole >= high) ++x0;
    else if (whole < low) --x0;
    else break;
  }
  u128 n = whole + (half_up ? 1 : 0);
  if (n == high) {  // 9.99.. carried into a new digit
    n = low;
    ++x0;
  }
  decimal_digits(n, digits);
  exp0 = x0 + 1;
  return true;
}

bool exponent_digits_general(double a, int sig, char* digits, int& exp0) {
  if (sig + 1 >= field_buffer) return false;
  // 767 significant digits hold any double exactly.
  char raw[expansion_buffer];
  const int raw_len = std::snprintf(raw, sizeof raw, "%.800e", a);
  if (raw_len <= 0 || raw_len >= expansion_buffer) return false;
  const char* e = std::strchr(raw, 'e');
  // raw is d.ddd...e+x: the digits without the point.
  int nd = 0;
  for (const char* c = raw; c != e && nd <= sig; ++c)
    if (*c != '.') digits[nd++] = *c;
  exp0 = std::atoi(e + 1) + 1;
  if (digits[sig] >= '5' && increment_digits(digits, sig)) {
    digits[0] = '1';  // 9.99.. carried into a new digit
    ++exp0;
  }
  return true;
}

// Ew.d under scale factor k. With k <= 0 the mantissa is 0.(k zeros)(d+k
// digits); with k > 0 it has k digits before the point and d-k+1 after.
// The exponent is E+nn, or +nnn without the letter above 99.
void edit_exponent(std::string& out, int w, int d, int k, double x) {
  if (!std::isfinite(x)) return put_stars(out, w);
  const int sig = k <= 0 ? d + k : d + 1;
  if (sig < 1 || k > d + 1) return put_stars(out, w);
  const bool negative = std::signbit(x);
  const double a = std::fabs(x);

  char digits[field_buffer];
  int exp0 = 0;  // exponent of the form 0.ddd
  if (a == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(sig));
  } else if (!exponent_digits_exact(a, sig, digits, exp0) &&
             !exponent_digits_general(a, sig, digits, exp0)) {
    return put_stars(out, w);
  }
  const int expo = a == 0.0 ? 0 : exp0 - k;

  char field[field_buffer];
  int len = 0;
  if (negative && !all_zero(digits, sig)) field[len++] = '-';
  const int zero_at = len;  // where the optional 0 before the point goes
  if (k <= 0) {
    field[len++] = '.';
    for (int i = 0; i < -k; ++i) field[len++] = '0';
    for (int i = 0; i < sig; ++i) field[len++] = digits[i];
  } else {
    for (int i = 0; i < k; ++i) field[len++] = digits[i];
    field[len++] = '.';
    for (int i = k; i < sig; ++i) field[len++] = digits[i];
  }
  const int ae = expo < 0 ? -expo : expo;
  if (ae > 999) return put_stars(out, w);
  if (ae <= 99) {
    field[len++] = 'E';
    field[len++] = expo < 0 ? '-' : '+';
    field[len++] = static_cast<char>('0' + ae / 10);
    field[len++] = static_cast<char>('0' + ae % 10);
  } else {
    field[len++] = expo < 0 ? '-' : '+';
    field[len++] = static_cast<char>('0' + ae / 100);
    field[len++] = static_cast<char>('0' + ae / 10 % 10);
    field[len++] = static_cast<char>('0' + ae % 10);
  }
  if (k <= 0 && len + 1 <= w) {
    std::memmove(field + zero_at + 1, field + zero_at, static_cast<std::size_t>(len - zero_at));
    field[zero_at] = '0';
    ++len;
  }
  put_right(out, w, field, len);
}

void edit_alpha(std::string& out, int w, std::string_view s) {
  if (w == 0) {
    out += s;
  } else if (static_cast<std::size_t>(w) >= s.size()) {
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out += s;
  } else {
    out += s.substr(0, static_cast<std::size_t>(w));
  }
}

// One data item with one value. A value of the wrong kind for its item (a
// programming error) prints as asterisks; an integer is accepted by F and E.
void edit(std::string& out, const Item& it, int scale, const FmtArg& v) {
  using K = FmtArg::Kind;
  switch (it.op) {
    case Op::integer:
      if (v.kind == K::integer) edit_integer(out, it.n, v.i);
      else put_stars(out, it.n);
      break;
    case Op::fixed:
    case Op::expo: {
      if (v.kind == K::text) return put_stars(out, it.n);
      const double x = v.kind == K::integer ? static_cast<double>(v.i) : v.r;
      if (it.op == Op::fixed) edit_fixed(out, it.n, it.d, scale, x);
      else edit_exponent(out, it.n, it.d, scale, x);
      break;
    }
    case Op::alpha:
      if (v.kind == K::text) edit_alpha(out, it.n, v.s);
      else put_stars(out, it.n == 0 ? 1 : it.n);
      break;
    default:
      break;
  }
}

}  // namespace

// Walks the layout: texts, blanks, slashes and scale factors as met, one
// value per data item; stops at the first data item after the values run
// out; on reaching the end of the layout with values left, ends the record
// and takes the layout up again at its last top-level group.
void format_records(std::string& out, std::string_view layout_text, std::span<const FmtArg> values) {
  const Layout& lay = layout_for(layout_text);
  const auto& items = lay.items;
  const int n_items = static_cast<int>(items.size());

  std::array<int, max_nesting> remaining{};
  int depth = 0;
  int scale = 0;
  std::size_t next_value = 0;
  bool end_record = true;
  int pc = 0;
  while (true) {
    if (pc == n_items) {
      // Values left over for a layout that cannot take them are dropped.
      if (next_value >= values.size() || !lay.reversion_has_data) break;
      out += '\n';
      pc = lay.reversion;
      continue;
    }
    const Item& it = items[static_cast<std::size_t>(pc)];
    switch (it.op) {
      case Op::text:
        out.append(lay.texts, static_cast<std::size_t>(it.match), static_cast<std::size_t>(it.len));
        break;
      case Op::blanks:
        out.append(static_cast<std::size_t>(it.n), ' ');
        break;
      case Op::slash:
        out += '\n';
        break;
      case Op::scale:
        scale = it.n;
        break;
      case Op::colon:
        if (next_value >= values.size()) goto done;
        break;
      case Op::dollar:
        end_record = false;
        break;
      case Op::open:
        remaining[static_cast<std::size_t>(depth++)] = it.n;
        break;
      case Op::close:
        if (--remaining[static_cast<std::size_t>(depth - 1)] > 0) {
          pc = it.match + 1;
          continue;
        }
        --depth;
        break;
      case Op::integer:
      case Op::fixed:
      case Op::expo:
      case Op::alpha:
        if (next_value >= values.size()) goto done;
        edit(out, it, scale, values[next_value++]);
        break;
    }
    ++pc;
  }
done:
  if (end_record) out += '\n';
}

std::string format(std::string_view layout, std::initializer_list<FmtArg> values) {
  return format(layout, std::span<const FmtArg>(values.begin(), values.size()));
}

std::string format(std::string_view layout, std::span<const FmtArg> values) {
  std::string out;
  format_records(out, layout, values);
  return out;
}

void Report::write(std::string_view layout, std::span<const FmtArg> values) {
  if (!file_) {
    format_records(text_, layout, values);
    return;
  }
  scratch_.clear();
  format_records(scratch_, layout, values);
  put(scratch_);
}

void Report::line(std::string_view text) {
  if (file_) {
    scratch_.assign(text);
    scratch_ += '\n';
    put(scratch_);
  } else {
    text_ += text;
    text_ += '\n';
  }
}

void Report::append(const Report& collected) {
  if (file_)
    put(collected.text_);
  else
    text_ += collected.text_;
}

void Report::flush() {
  if (!file_ || failed_) return;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) fail(errno);
}

void Report::put(std::string_view bytes) {
  if (failed_) return;
  check_interrupt();  // a signal stops the run before the record, at a whole line
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::ferror(file_)) fail(errno);
}

void Report::fail(int err) {
  failed_ = true;
  failure_ = write_failure_message(name_, err);
  stop_run(failure_);
}

}  // namespace kel
