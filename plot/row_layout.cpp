/*
 * Turns a layout text into fixed columns once, then checks and reads lines against them. The
 * RowLayout constructor runs LayoutBuilder, a recursive parser that advances one running column
 * and unrolls repeats into separate fields, texts and blank ranges. read() then tests a line for
 * trailing text, blanks, literal texts and fields, in that order, handing numeric fields to
 * read_number, so the first mismatch supplies the reason. A malformed layout throws, whereas a
 * line that does not fit makes read() return false.
 */
#include "plot/row_layout.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kel::plot {

namespace {

// Walks the layout text once and lays the items out by column.
class LayoutBuilder {
 public:
  explicit LayoutBuilder(std::string_view s) : s_(s) {}

  // The outer parentheses are optional: "(I5,F8.3)" and "I5,F8.3" give the same fields. Depth 1
  // makes group() insist on the closing one.
  void items(std::vector<FieldSpec>& fields, std::vector<std::pair<int, std::string>>& texts,
             std::vector<int>& blanks, int& col) {
    skip_blank();
    if (at_ < s_.size() && s_[at_] == '(') {
      ++at_;
      group(fields, texts, blanks, col, 1);
      skip_blank();
      if (at_ != s_.size()) fail("text after the closing parenthesis");
    } else {
      group(fields, texts, blanks, col, 0);
    }
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("row layout '" + std::string(s_) + "': " + why);
  }
  // Commas count as blanks, so "I5,F8.3" and "I5 F8.3" parse alike.
  void skip_blank() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == ',')) ++at_;
  }
  int number() {
    int n = 0;
    bool any = false;
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) {
      n = n * 10 + (s_[at_++] - '0');
      any = true;
    }
    if (!any) fail("a number was expected");
    return n;
  }

  // Items up to the closing parenthesis (depth > 0) or the end.
  void group(std::vector<FieldSpec>& fields, std::vector<std::pair<int, std::string>>& texts,
             std::vector<int>& blanks, int& col, int depth) {
    for (;;) {
      skip_blank();
      if (at_ == s_.size()) {
        if (depth > 0) fail("unclosed parenthesis");
        return;
      }
      const char c = s_[at_];
      if (c == ')') {
        if (depth == 0) fail("unbalanced parenthesis");
        ++at_;
        return;
      }
      if (c == '\'') {
        ++at_;
        std::string t;
        for (;;) {
          if (at_ == s_.size()) fail("unclosed text");
          // A doubled apostrophe stands for one: 'it''s' yields it's, which takes four columns,
          // not five.
          if (s_[at_] == '\'') {
            if (at_ + 1 < s_.size() && s_[at_ + 1] == '\'') {
              t += '\'';
              at_ += 2;
              continue;
            }
            ++at_;
            break;
          }
          t += s_[at_++];
        }
        texts.emplace_back(col, t);
        col += static_cast<int>(t.size());
        continue;
      }
      int count = 1;
      // The sign is accepted here so that a scale factor such as -2P parses; a negative count on
      // another item fails below.
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
        bool neg = false;
        if (c == '-') {
          neg = true;
          ++at_;
        }
        count = number();
        if (neg) count = -count;
      }
      skip_blank();
      if (at_ == s_.size()) fail("an item was expected");
      const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[at_])));
      if (k == 'P') {  // scale factor: reading is the same either way
        ++at_;
        continue;
      }
      // This check must follow the P branch, since 0P and -1P are legal while a repeat of zero or
      // less is not.
      if (count < 1) fail("a repeat count below 1");
      if (k == '(') {
        ++at_;
        // Each pass parses the group's text again from its start while col keeps advancing.
        // "2(I3,1X)" from column 0 gives integers at 0 and 4 and blanks at 3 and 7. The last pass
        // leaves at_ behind the closing parenthesis.
        const std::size_t start = at_;
        for (int r = 0; r < count; ++r) {
          at_ = start;
          group(fields, texts, blanks, col, depth + 1);
        }
        continue;
      }
      if (k == 'X') {
        ++at_;
        blanks.push_back(col);
        blanks.push_back(count);
        col += count;
        continue;
      }
      if (k == 'I' || k == 'F' || k == 'E' || k == 'A') {
        ++at_;
        const int w = number();
        int d = 0;
        if (k == 'F' || k == 'E') {
          if (at_ >= s_.size() || s_[at_] != '.') fail("Fw.d or Ew.d without its digits");
          ++at_;
          d = number();
        }
        // Repeats become separate fields: 3F8.2 at column 5 yields fields at 5, 13 and 21.
        for (int r = 0; r < count; ++r) {
          fields.push_back({k, col, w, d});
          col += w;
        }
        continue;
      }
      fail(std::string("an item this reader does not know: ") + s_[at_]);
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

bool all_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool read_number(std::string_view field, char kind, int d, double& out) {
  std::size_t b = 0;
  while (b < field.size() && field[b] == ' ') ++b;
  std::string_view v = field.substr(b);
  // A blank field is refused rather than read as zero.
  if (v.empty()) return false;
  bool stars = true;
  for (char c : v)
    if (c != '*') stars = false;
  if (stars) {
    if (b != 0) return false;  // asterisks fill the whole field
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::string_view body = v[0] == '-' ? v.substr(1) : v;
  if (kind == 'I') {
    if (!digits(body)) return false;
    long long n = 0;
    if (std::from_chars(v.data(), v.data() + v.size(), n).ptr != v.data() + v.size()) return false;
    out = static_cast<double>(n);
    return true;
  }
  const std::size_t point = body.find('.');
  if (point == std::string_view::npos) return false;
  // The integer part may be absent, so ".500" and "-.500" both pass.
  if (!(point == 0 || digits(body.substr(0, point)))) return false;
  if (kind == 'F') {
    if (body.size() - point - 1 != static_cast<std::size_t>(d) || (d > 0 && !digits(body.substr(point + 1))))
      return false;
    // With no decimals a lone point would otherwise get this far without a single digit.
    if (point == 0 && d == 0) return false;
    return std::from_chars(v.data(), v.data() + v.size(), out).ptr == v.data() + v.size();
  }
  // E: mantissa with one digit at most before the point and d after it,
  // then E+nn / E-nn, or +nnn / -nnn.
  if (point > 1) return false;
  const std::string_view frac = body.substr(point + 1);
  // The length test comes first; it keeps substr and ex[0] below inside the field.
  if (frac.size() < static_cast<std::size_t>(d) + 3 || !digits(frac.substr(0, d))) return false;
  std::string_view ex = frac.substr(d);
  char buf[48];
  std::size_t n = 0;
  if (v.size() + 1 >= sizeof buf) return false;
  // The number is rebuilt in buf because from_chars needs the letter to see an exponent. With d =
  // 5, "1.23457+101" splits into "1.23457" and "+101" and becomes "1.23457E+101".
  const std::size_t mant = v.size() - ex.size();
  for (std::size_t i = 0; i < mant; ++i) buf[n++] = v[i];
  if (ex[0] == 'E') {
    if (ex.size() != 4 || (ex[1] != '+' && ex[1] != '-') || !digits(ex.substr(2))) return false;
  } else {
    if (ex.size() != 4 || (ex[0] != '+' && ex[0] != '-') || !digits(ex.substr(1))) return false;
    buf[n++] = 'E';
  }
  for (char c : ex) buf[n++] = c;
  return std::from_chars(buf, buf + n, out).ptr == buf + n;
}

RowLayout::RowLayout(std::string_view layout) {
  std::vector<std::pair<int, std::string>> texts;
  int col = 0;
  LayoutBuilder(layout).items(fields_, texts, blanks_, col);
  for (auto& [c, t] : texts) texts_.push_back({c, std::move(t)});
  width_ = col;
}

bool RowLayout::read(std::string_view line, std::vector<double>& nums, std::vector<std::string>& texts,
                     std::string& why) const {
  nums.clear();
  texts.clear();
  int missing = 0;
  // The part of the line at [col, col + w), blank-padded past its end.
  std::string pad;
  // A padded result points into pad, so it holds only until the next call of cut.
  auto cut = [&](int col, int w) -> std::string_view {
    const auto c = static_cast<std::size_t>(col), e = c + static_cast<std::size_t>(w);
    if (e <= line.size()) return line.substr(c, static_cast<std::size_t>(w));
    pad.assign(static_cast<std::size_t>(w), ' ');
    for (std::size_t i = c; i < line.size(); ++i) pad[i - c] = line[i];
    return pad;
  };
  auto where = [](int col) { return "column " + std::to_string(col + 1) + ": "; };
  if (line.size() > static_cast<std::size_t>(width_) && !all_blank(line.substr(static_cast<std::size_t>(width_)))) {
    why = where(width_) + "text after the last field";
    return false;
  }
  // blanks_ is flat, column then width, hence the step of two.
  for (std::size_t i = 0; i < blanks_.size(); i += 2) {
    if (!all_blank(cut(blanks_[i], blanks_[i + 1]))) {
      why = where(blanks_[i]) + "text where the layout has blanks";
      return false;
    }
  }
  for (const Text& t : texts_) {
    if (cut(t.col, static_cast<int>(t.text.size())) != t.text) {
      why = where(t.col) + "'" + t.text + "' expected";
      return false;
    }
  }
  for (const FieldSpec& f : fields_) {
    const std::string_view s = cut(f.col, f.width);
    if (f.kind == 'A') {
      texts.emplace_back(s);
      continue;
    }
    double v = 0;
    if (!read_number(s, f.kind, f.d, v)) {
      why = where(f.col) + "'" + std::string(s) + "' is not an " + f.kind + std::to_string(f.width) +
            (f.kind == 'I' ? std::string() : "." + std::to_string(f.d)) + " number";
      return false;
    }
    if (std::isnan(v)) ++missing;
    nums.push_back(v);
  }
  // Set only on success: a failed read keeps the previous count, though nums and texts may already
  // hold the fields before the bad one.
  missing_ = missing;
  return true;
}

}  // namespace kel::plot
