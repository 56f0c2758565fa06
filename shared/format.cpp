#include "shared/format.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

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

// Layouts are constants of the program: parse each text once.
const Layout& layout_for(std::string_view text) {
  static std::unordered_map<std::string, Layout, TextHash, std::equal_to<>> cache;
  auto it = cache.find(text);
  if (it != cache.end()) return it->second;
  Layout lay = Parser(text).parse();
  return cache.emplace(std::string(text), std::move(lay)).first->second;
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
  std::fwrite(scratch_.data(), 1, scratch_.size(), file_);
}

void Report::line(std::string_view text) {
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
  } else {
    text_ += text;
    text_ += '\n';
  }
}

void Report::flush() {
  if (file_) std::fflush(file_);
}

}  // namespace kel
