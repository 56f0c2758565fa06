// The report formatter's real and integer fields against a reference
// editor built on the C library's correctly rounded conversions (printf),
// over random and edge values and every field shape the report layouts use:
// the formatter's own digit generation must give the same text for each.
// KEL_FORMAT_ORACLE_SCALE multiplies the number of values (default 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shared/format.hpp"

namespace {

using kel::FmtArg;

// Reference field editors: printf digits, halfway values nudged up by one
// unit in the last place so that they round away from zero.
namespace reference {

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

void edit_integer(std::string& out, int w, long long v) {
  char buf[32];
  const int len = std::snprintf(buf, sizeof buf, "%lld", v);
  put_right(out, w, buf, len);
}

// True when a (>= 0) lies exactly halfway between two neighbouring multiples
// of 10^-q. Halfway values round away from zero; the C library rounds them to
// even, so they are moved up by one unit in the last place first, which
// changes no other rounding.
bool is_tie(double a, int q) {
  if (q >= 0) {
    if (q > 1100) return false;
    // a·10^q = n + 1/2  <=>  a·2^(q+1) is an odd integer.
    const double t = std::ldexp(a, q + 1);
    return std::isfinite(t) && std::floor(t) == t && std::fmod(t, 2.0) == 1.0;
  }
  const int p = -q;
  if (p > 22) return false;  // 5^p no longer exact
  // a / 10^p = n + 1/2  <=>  a / (2^(p-1)·5^p) is an odd integer.
  const double u = std::ldexp(a, -(p - 1));
  if (std::floor(u) != u) return false;
  const double five_p = std::pow(5.0, p);
  return std::fmod(u, five_p) == 0.0 && std::fmod(u, 2.0 * five_p) == five_p;
}

double round_half_away(double a, int q) { return is_tie(a, q) ? std::nextafter(a, HUGE_VAL) : a; }

bool all_zero(const char* digits, int len) {
  for (int i = 0; i < len; ++i)
    if (digits[i] >= '1' && digits[i] <= '9') return false;
  return true;
}

// Fw.d under scale factor k: the value times 10^k, d digits after the point,
// rounded to nearest on the exact binary value. The leading 0 of a value
// below 1 is shown when there is room. A negative value that prints as all
// zeros prints without its minus sign.
void edit_fixed(std::string& out, int w, int d, int k, double x) {
  if (!std::isfinite(x)) return put_stars(out, w);
  const bool negative = std::signbit(x);
  double a = std::fabs(x);
  int shift = 0;  // decimal places to move the point right after printing
  if (k > 0) shift = k;
  else if (k < 0) a *= std::pow(10.0, k);
  // More integer digits than the field has columns can never fit.
  if (a >= std::pow(10.0, w - shift + 1)) return put_stars(out, w);

  a = round_half_away(a, d + shift);
  char raw[field_buffer];
  const int raw_len = std::snprintf(raw, sizeof raw, "%.*f", d + shift, a);
  if (raw_len <= 0 || raw_len >= field_buffer) return put_stars(out, w);
  // Split into all digits and the count of integer digits.
  char digits[field_buffer];
  int nd = 0, int_digits = 0;
  for (int i = 0; i < raw_len; ++i) {
    if (raw[i] == '.') int_digits = nd;
    else digits[nd++] = raw[i];
  }
  if (d + shift == 0) int_digits = nd;
  int_digits += shift;
  int lead = 0;  // skip leading zeros of the integer part
  while (lead < int_digits && digits[lead] == '0') ++lead;

  char field[field_buffer];
  int len = 0;
  const bool minus = negative && !all_zero(digits, nd);
  if (minus) field[len++] = '-';
  const bool int_empty = lead == int_digits;
  // Length without the optional zero: sign + integer digits + point + d.
  const int needed = len + (int_digits - lead) + 1 + d;
  if (int_empty && needed + 1 <= w) field[len++] = '0';
  for (int i = lead; i < int_digits; ++i) field[len++] = digits[i];
  field[len++] = '.';
  for (int i = int_digits; i < nd; ++i) field[len++] = digits[i];
  put_right(out, w, field, len);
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
  } else {
    // Decimal exponent of the unrounded value (17 significant digits never
    // carry for a double), then the rounding position.
    char probe[64];
    std::snprintf(probe, sizeof probe, "%.17e", a);
    const int x0 = std::atoi(std::strchr(probe, 'e') + 1);
    const double ar = round_half_away(a, sig - 1 - x0);
    char raw[field_buffer];
    const int raw_len = std::snprintf(raw, sizeof raw, "%.*e", sig - 1, ar);
    if (raw_len <= 0 || raw_len >= field_buffer) return put_stars(out, w);
    int nd = 0, i = 0;
    for (; i < raw_len && raw[i] != 'e'; ++i)
      if (raw[i] != '.') digits[nd++] = raw[i];
    exp0 = std::atoi(raw + i + 1) + 1;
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

}  // namespace reference

// The rounding rule itself, from the complete decimal expansion of the
// double (printf with enough places is exact): the digits shown, plus one
// in the last place when the rest is at least one half. Used where the
// reference editor's nudge of halfway values shows in the digits (fields of
// more than 15 significant digits).
namespace rule {

// "ddd.ddd" of a (>= 0) rounded at `places` places, halfway away from zero.
char buf[2000];

// Binary places of a: a·2^places is an odd integer (0 for whole numbers);
// the decimal expansion of a ends there.
int binary_places(double a) {
  if (a == 0) return 0;
  int e;
  double m = std::frexp(a, &e);  // a = m·2^e, 0.5 <= m < 1
  int places = -e;
  while (m != std::floor(m)) {
    m *= 2;
    ++places;
  }
  return places < 0 ? 0 : places;
}

std::string fixed_text(double a, int places) {
  std::snprintf(buf, sizeof buf, "%.*f", std::max(places + 1, binary_places(a)), a);
  std::string s(buf);
  const std::size_t point = s.find('.');
  std::string digits = "0" + s.substr(0, point) + s.substr(point + 1, static_cast<std::size_t>(places));
  if (s[point + 1 + static_cast<std::size_t>(places)] >= '5') {
    std::size_t i = digits.size();
    while (digits[--i] == '9') digits[i] = '0';
    ++digits[i];
  }
  const std::size_t int_len = digits.size() - static_cast<std::size_t>(places);
  return digits.substr(0, int_len) + "." + digits.substr(int_len);
}

std::string field(std::string body, int w) {
  if (static_cast<int>(body.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

std::string edit_fixed(int w, int d, int k, double x) {
  if (!std::isfinite(x)) return std::string(static_cast<std::size_t>(w), '*');
  double a = std::fabs(x);
  if (k < 0) a *= std::pow(10.0, k);
  if (a >= 1e250) return std::string(static_cast<std::size_t>(w), '*');
  std::string t = fixed_text(a, d + (k > 0 ? k : 0));
  if (k > 0) {  // move the point k places right
    const std::size_t p = t.find('.');
    t = t.substr(0, p) + t.substr(p + 1, static_cast<std::size_t>(k)) + "." + t.substr(p + 1 + static_cast<std::size_t>(k));
  }
  std::size_t lead = 0;
  while (t[lead] == '0') ++lead;
  t = t.substr(lead);  // ".ddd" when below one
  const bool zero = t.find_first_of("123456789") == std::string::npos;
  if (std::signbit(x) && !zero) t = "-" + t;
  const std::size_t at = t[0] == '-' ? 1 : 0;
  if (t[at] == '.' && static_cast<int>(t.size()) + 1 <= w) t.insert(at, "0");
  return field(t, w);
}

std::string edit_exponent(int w, int d, int k, double x) {
  if (!std::isfinite(x)) return std::string(static_cast<std::size_t>(w), '*');
  const int sig = k <= 0 ? d + k : d + 1;
  if (sig < 1 || k > d + 1) return std::string(static_cast<std::size_t>(w), '*');
  const double a = std::fabs(x);
  std::string digits(static_cast<std::size_t>(sig), '0');
  int exp0 = 0;
  if (a != 0) {
    // Enough significant digits for the whole expansion: integer digits
    // plus binary places.
    const int int_digits = a >= 1 ? static_cast<int>(std::log10(a)) + 2 : 0;
    std::snprintf(buf, sizeof buf, "%.*e", sig + 1 + int_digits + binary_places(a), a);
    std::string s(buf);
    const std::size_t e = s.find('e');
    const std::string all = s.substr(0, 1) + s.substr(2, e - 2);
    exp0 = std::atoi(s.c_str() + e + 1) + 1;
    digits = all.substr(0, static_cast<std::size_t>(sig));
    if (all[static_cast<std::size_t>(sig)] >= '5') {
      int i = sig;
      while (--i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i)] = '0';
      if (i < 0) {
        digits[0] = '1';
        ++exp0;
      } else {
        ++digits[static_cast<std::size_t>(i)];
      }
    }
  }
  const int expo = a == 0 ? 0 : exp0 - k;
  std::string t;
  if (std::signbit(x) && digits.find_first_of("123456789") != std::string::npos) t = "-";
  const std::size_t zero_at = t.size();
  if (k <= 0) {
    t += "." + std::string(static_cast<std::size_t>(-k), '0') + digits;
  } else {
    t += digits.substr(0, static_cast<std::size_t>(k)) + "." + digits.substr(static_cast<std::size_t>(k));
  }
  const int ae = std::abs(expo);
  if (ae > 999) return std::string(static_cast<std::size_t>(w), '*');
  char eb[8];
  if (ae <= 99) std::snprintf(eb, sizeof eb, "E%c%02d", expo < 0 ? '-' : '+', ae);
  else std::snprintf(eb, sizeof eb, "%c%03d", expo < 0 ? '-' : '+', ae);
  t += eb;
  if (k <= 0 && static_cast<int>(t.size()) + 1 <= w) t.insert(zero_at, "0");
  return field(t, w);
}

}  // namespace rule

int scale() {
  const char* s = std::getenv("KEL_FORMAT_ORACLE_SCALE");
  const int v = s ? std::atoi(s) : 1;
  return v < 1 ? 1 : v;
}

double from_bits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}
float from_bits32(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Values: random float bit patterns over every exponent; floats spread
// evenly in log scale over the printed range; halfway values at a decimal
// position (odd multiples of 2^-(q+1), and of 10^p/2) and their float and
// double neighbours; neighbours of powers of ten; values just below a carry
// (9.99..95); random doubles; the special values. Signs mixed.
std::vector<double> make_values(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> v = {0.0,     -0.0,        INFINITY, -INFINITY, NAN,          FLT_MAX, -FLT_MAX,
                           FLT_MIN, FLT_TRUE_MIN, DBL_MAX,  DBL_MIN,   DBL_TRUE_MIN, 1.0,     0.5,
                           0.125,   2.5,          9.5,      99.5,      0.05,         0.005,   1234565.0,
                           1e15,    1e16,         1e22,     1e23,      4503599627370495.5};
  auto sign = [&](double x) { return (rng() & 1) ? -x : x; };
  while (v.size() < n) {
    const unsigned kind = static_cast<unsigned>(rng() % 10);
    double x = 0;
    switch (kind) {
      case 0:
        x = from_bits32(static_cast<std::uint32_t>(rng()));
        break;
      case 1:
      case 2:
        x = static_cast<float>(std::pow(10.0, -12.0 + 24.0 * unit(rng)));
        break;
      case 3: {  // halfway at q places: odd / 2^(q+1)
        const int q = static_cast<int>(rng() % 12);
        const double odd = static_cast<double>((rng() % (1u << 20)) | 1u);
        x = std::ldexp(odd, -(q + 1));
        const unsigned nb = static_cast<unsigned>(rng() % 5);
        if (nb == 1) x = std::nextafter(static_cast<float>(x), INFINITY);
        if (nb == 2) x = std::nextafter(static_cast<float>(x), 0.0f);
        if (nb == 3) x = std::nextafter(x, INFINITY);
        if (nb == 4) x = std::nextafter(x, 0.0);
        break;
      }
      case 4: {  // halfway above the last digit: (2j+1)·10^p/2
        const int p = 1 + static_cast<int>(rng() % 10);
        x = (2.0 * static_cast<double>(rng() % 100000) + 1.0) * std::pow(10.0, p) / 2.0;
        if (rng() & 1) x = std::nextafter(x, (rng() & 1) ? INFINITY : 0.0);
        break;
      }
      case 5: {  // neighbours of a power of ten
        const int p = static_cast<int>(rng() % 60) - 30;
        x = std::pow(10.0, p);
        const int steps = static_cast<int>(rng() % 7) - 3;
        if (rng() & 1) {
          float f = static_cast<float>(x);
          for (int s = 0; s < std::abs(steps); ++s) f = std::nextafter(f, steps < 0 ? 0.0f : INFINITY);
          x = f;
        } else {
          for (int s = 0; s < std::abs(steps); ++s) x = std::nextafter(x, steps < 0 ? 0.0 : INFINITY);
        }
        break;
      }
      case 6: {  // just below or at a carry: 10^p - 5·10^-(q+1)
        const int p = static_cast<int>(rng() % 8) - 3, q = static_cast<int>(rng() % 8);
        x = std::pow(10.0, p) - 5.0 * std::pow(10.0, -(q + 1));
        if (rng() & 1) x = static_cast<float>(x);
        break;
      }
      case 7:
        x = from_bits(rng());
        break;
      case 8:
        x = std::pow(10.0, -12.0 + 24.0 * unit(rng));
        break;
      default:  // small whole numbers and simple fractions
        x = static_cast<float>(static_cast<double>(rng() % 20001) / static_cast<double>(1u << (rng() % 9)));
        break;
    }
    v.push_back(sign(x));
  }
  return v;
}

struct Shape {
  char kind;  // 'F' or 'E'
  int w, d, k;
};

std::string layout_of(const Shape& s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "(%dP,%c%d.%d)", s.k, s.kind, s.w, s.d);
  return buf;
}

enum class Oracle { reference, rule };

std::string expected(Oracle o, const Shape& s, double x) {
  std::string out;
  if (o == Oracle::rule) {
    out = s.kind == 'F' ? rule::edit_fixed(s.w, s.d, s.k, x) : rule::edit_exponent(s.w, s.d, s.k, x);
  } else if (s.kind == 'F') {
    reference::edit_fixed(out, s.w, s.d, s.k, x);
  } else {
    reference::edit_exponent(out, s.w, s.d, s.k, x);
  }
  return out + "\n";
}

// Compares every value under every shape; returns the count of mismatches
// (the first few reported).
int compare(const std::vector<Shape>& shapes, const std::vector<double>& values, Oracle oracle) {
  int bad = 0;
  std::string got;
  for (const Shape& s : shapes) {
    const std::string layout = layout_of(s);
    for (double x : values) {
      got.clear();
      const FmtArg arg(x);
      kel::format_records(got, layout, std::span<const FmtArg>(&arg, 1));
      const std::string want = expected(oracle, s, x);
      if (got != want && ++bad <= 10) {
        ADD_FAILURE() << layout << " value " << std::hexfloat << x << std::defaultfloat << " (" << x
                      << "): got \"" << got << "\" want \"" << want << "\"";
      }
    }
  }
  return bad;
}

// The field shapes of the report layouts, with the scale factor in force.
const std::vector<Shape> report_shapes = {
    {'F', 7, 2, 0},  {'F', 9, 2, 0},  {'F', 8, 3, 0},  {'F', 9, 5, 0},  {'F', 7, 4, 0},   {'F', 11, 5, 0},
    {'F', 9, 3, 0},  {'F', 8, 2, 0},  {'F', 10, 5, 0}, {'F', 10, 4, 0}, {'F', 8, 4, 0},   {'F', 7, 3, 0},
    {'F', 6, 3, 0},  {'F', 9, 4, 0},  {'F', 10, 3, 0}, {'F', 8, 2, 1},  {'E', 11, 4, 1},  {'E', 12, 5, 0},
    {'E', 12, 5, 1}, {'E', 10, 3, 0}, {'E', 16, 8, 1}, {'E', 10, 3, 1}, {'E', 15, 5, 1},  {'E', 13, 6, 0},
    {'E', 13, 4, 0}, {'E', 11, 4, 0}, {'E', 10, 2, 1}, {'E', 12, 4, 1}, {'F', 7, 2, 1},   {'F', 9, 2, 1},
};

// The report layouts' fields print exactly as the reference editor does.
TEST(FormatAgainstReference, ReportFieldShapes) {
  const auto values = make_values(40000 * static_cast<std::size_t>(scale()), 1);
  EXPECT_EQ(compare(report_shapes, values, Oracle::reference), 0);
}

// Every width and digit count up to 20 columns, every scale factor from -2
// to 3, on fewer values: up to 15 significant digits shown the reference
// editor agrees with the rule, beyond that its nudge may show.
TEST(FormatAgainstReference, AllFieldShapes) {
  std::vector<Shape> narrow, all;
  for (int w = 1; w <= 20; ++w)
    for (int d = 0; d < w && d <= 14; ++d)
      for (int k = -2; k <= 3; ++k) {
        all.push_back({'F', w, d, k});
        all.push_back({'E', w, d, k});
        if (w <= 15) narrow.push_back({'E', w, d, k});
        // F: at most 15 digits when the integer part is at most 10^(w-d-1).
        if (w <= 15) narrow.push_back({'F', w, d, k});
      }
  const auto values = make_values(250 * static_cast<std::size_t>(scale()), 2);
  EXPECT_EQ(compare(narrow, values, Oracle::reference), 0);
  EXPECT_EQ(compare(all, values, Oracle::rule), 0);
}

// Wide fields take many digits (the exact integer path gives way to the
// general one past 38 places or 30 significant digits).
TEST(FormatAgainstReference, WideFields) {
  const std::vector<Shape> shapes = {{'F', 60, 40, 0}, {'F', 60, 30, 2}, {'E', 60, 40, 1}, {'E', 50, 29, 1},
                                     {'E', 50, 31, 1}, {'F', 45, 38, 0}, {'F', 45, 39, 0}, {'E', 40, 30, 0},
                                     {'F', 200, 120, 0}, {'E', 200, 150, 1}};
  const auto values = make_values(3000 * static_cast<std::size_t>(scale()), 3);
  EXPECT_EQ(compare(shapes, values, Oracle::rule), 0);
}

// Where the two differ: a halfway value shown to 16 digits rounds away from
// zero; nudging it up by one unit first would show in the last digit.
TEST(FormatAgainstReference, HalfwayBeyondFifteenDigits) {
  EXPECT_EQ(kel::format("(F17.13)", {691.60931396484375}), "691.6093139648438\n");
  EXPECT_EQ(kel::format("(1P,E50.29)", {999999999.9999997615814208984375}),
            "               9.99999999999999761581420898438E+08\n");
}

TEST(FormatAgainstReference, IntegerFields) {
  std::mt19937_64 rng(4);
  std::vector<long long> values = {0, 1, -1, 9, 10, -10, 99999, -99999, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
  while (values.size() < 20000) {
    const int digits = static_cast<int>(rng() % 19);
    long long v = static_cast<long long>(rng() % 1000000000000000000ull);
    for (int i = digits; i < 18; ++i) v /= 10;
    values.push_back((rng() & 1) ? -v : v);
  }
  std::string got;
  int bad = 0;
  for (int w : {1, 2, 3, 5, 8, 12, 20, 21}) {
    char layout[16];
    std::snprintf(layout, sizeof layout, "(I%d)", w);
    for (long long v : values) {
      got.clear();
      const FmtArg arg(v);
      kel::format_records(got, layout, std::span<const FmtArg>(&arg, 1));
      std::string want;
      reference::edit_integer(want, w, v);
      want += '\n';
      if (got != want && ++bad <= 10) ADD_FAILURE() << layout << " " << v << ": got \"" << got << "\"";
    }
  }
  EXPECT_EQ(bad, 0);
}

// A caller's buffer reused for another layout text formats under the new
// text (layouts are looked up by address first).
TEST(FormatAgainstReference, ReusedLayoutBuffer) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "(F6.2)");
  EXPECT_EQ(kel::format(buf, {1.5}), "  1.50\n");
  std::snprintf(buf, sizeof buf, "(F6.3)");
  EXPECT_EQ(kel::format(buf, {1.5}), " 1.500\n");
  std::snprintf(buf, sizeof buf, "(I6)");
  EXPECT_EQ(kel::format(buf, {1}), "     1\n");
}

}  // namespace
