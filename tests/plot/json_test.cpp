// kelplot --json: one well-formed document with the structures, their
// frequencies and every table as columns and rows, the same values as the
// CSV files.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plot/output.hpp"
#include "tests/plot/plot_fixture.hpp"

namespace kel::plot {
namespace {

using namespace kel::plot::testing;

// A strict JSON reader (RFC 8259 grammar), enough to check the document
// and to look values up.
struct Json {
  // The default kind is null, so a fresh Json already stands for the JSON null. num stays 0 and
  // str stays empty for kinds that do not use them, so a test for a missing value must look at
  // kind rather than at num.
  enum Kind { null, boolean, number, string, array, object } kind = null;
  double num = 0;
  std::string str;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // Throws instead of adding a member, so a misspelt or absent name ends the test with a message.
  // The kind is checked too, since a non-object has an empty map.
  const Json& operator[](const std::string& k) const {
    auto it = members.find(k);
    if (kind != object || it == members.end()) throw std::runtime_error("no member " + k);
    return it->second;
  }
  const Json& operator[](std::size_t i) const {
    if (kind != array || i >= items.size()) throw std::runtime_error("no item " + std::to_string(i));
    return items[i];
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  // value() stops right after one value, so whatever follows except white space is refused here,
  // for example a second document.
  Json document() {
    Json v = value();
    ws();
    if (at_ != s_.size()) fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error("JSON at offset " + std::to_string(at_) + ": " + why);
  }
  void ws() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  // at_ moves on only after a full match, so the caller can try one word after another from the
  // same place. compare() clips at the end of the text, and a cut-off word such as "nul" then
  // fails to match.
  bool lit(const char* w) {
    const std::string t(w);
    if (s_.compare(at_, t.size(), t) != 0) return false;
    at_ += t.size();
    return true;
  }
  // Expects at_ on the opening quote and leaves it just past the closing one. At the end of the
  // text s_[at_] reads the terminating zero, which is reported as a missing string.
  std::string str() {
    if (s_[at_] != '"') fail("string expected");
    ++at_;
    std::string o;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      // The cast keeps bytes of 0x80 and above, as in UTF-8 text, from comparing as negative chars
      // and being refused.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c == '\\') {
        if (at_ >= s_.size()) fail("unfinished escape");
        c = s_[at_++];
        if (c == 'u') {
          if (at_ + 4 > s_.size()) fail("short \\u escape");
          o += static_cast<char>(std::stoi(s_.substr(at_, 4), nullptr, 16));
          at_ += 4;
          continue;
        }
        if (std::string("\"\\/bfnrt").find(c) == std::string::npos) fail("bad escape");
      }
      o += c;
    }
    if (at_ >= s_.size()) fail("unclosed string");
    ++at_;
    return o;
  }
  // Recursive descent: the first character after white space picks the kind, and objects and
  // arrays call back into value() for their contents. at_ ends just past the value, with trailing
  // white space left to the caller.
  Json value() {
    ws();
    if (at_ >= s_.size()) fail("value expected");
    Json v;
    const char c = s_[at_];
    if (c == '{') {
      v.kind = Json::object;
      ++at_;
      ws();
      // An empty object is accepted only here. After a comma the loop insists on another key, so
      // {"a":1,} fails in str() with "string expected".
      if (s_[at_] == '}') {
        ++at_;
        return v;
      }
      for (;;) {
        ws();
        const std::string k = str();
        ws();
        if (s_[at_++] != ':') fail("':' expected");
        // Tested before the assignment, because members[k] would silently overwrite the earlier
        // value and hide a name written twice.
        if (v.members.count(k)) fail("duplicate member " + k);
        v.members[k] = value();
        ws();
        if (s_[at_] == ',') {
          ++at_;
          continue;
        }
        if (s_[at_++] != '}') fail("'}' expected");
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::array;
      ++at_;
      ws();
      if (s_[at_] == ']') {
        ++at_;
        return v;
      }
      // A trailing comma, as in [1,], makes value() meet the bracket. It is no literal and has no
      // digits, so it ends in "value expected".
      for (;;) {
        v.items.push_back(value());
        ws();
        if (s_[at_] == ',') {
          ++at_;
          continue;
        }
        if (s_[at_++] != ']') fail("']' expected");
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::string;
      v.str = str();
      return v;
    }
    if (lit("null")) return v;
    // Both words give the same result: the kind records that a boolean was read, not which one.
    if (lit("true") || lit("false")) {
      v.kind = Json::boolean;
      return v;
    }
    // number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const std::size_t b = at_;
    if (s_[at_] == '-') ++at_;
    auto digits = [&] {
      const std::size_t d = at_;
      while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
      return at_ - d;
    };
    // ip marks the first digit after an optional minus sign. With it 0 and -0.5 pass, while 012
    // has three digits starting with 0 and is refused.
    const std::size_t ip = at_;
    if (digits() == 0) fail("value expected");
    if (s_[ip] == '0' && at_ - ip > 1) fail("leading zero");
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (digits() == 0) fail("digits after the point expected");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (s_[at_] == '+' || s_[at_] == '-') ++at_;
      if (digits() == 0) fail("exponent digits expected");
    }
    v.kind = Json::number;
    // strtod sees just the characters that passed the grammar above, so forms it would take by
    // itself, such as nan or inf, cannot get in.
    v.num = std::strtod(s_.substr(b, at_ - b).c_str(), nullptr);
    return v;
  }

  // Held by reference, so the text must outlive the reader. The callers pass a temporary and call
  // document() in the same expression, which keeps it alive long enough.
  const std::string& s_;
  std::size_t at_ = 0;
};

Json json_of(const ParsedReport& r) {
  std::ostringstream out;
  write_json(r, out);
  return JsonReader(out.str()).document();
}

// Cell `col` of row `row` of the table `name`.
const Json& cell_of(const Json& doc, const std::string& name, std::size_t row, const std::string& col) {
  // The result refers into doc, so doc must outlive it. A column is found by its heading, and its
  // position there is also its position in the row.
  const Json& t = doc["tables"][name];
  for (std::size_t c = 0; c < t["columns"].items.size(); ++c)
    if (t["columns"][c].str == col) return t["rows"][row][c];
  throw std::runtime_error("no column " + col);
}

TEST(Json, EveryGoldenReportGivesAWellFormedDocument) {
  for (const char* name : {"coupling_three_port", "coupling_two_port", "dipole_sweep", "ground_wave", "monopole_screen",
                           "networks", "patch_cube", "receiving_pattern", "sommerfeld_dipole", "wire_on_box"}) {
    const ParsedReport r = parse_report(golden(name));
    Json doc;
    ASSERT_NO_THROW(doc = json_of(r)) << name;
    // Every table with rows is there, with rows as long as its columns.
    for (const Table& t : r.tables) {
      if (t.empty()) {
        // An empty table is left out of the document altogether, rather than written with no rows.
        EXPECT_EQ(doc["tables"].members.count(t.name()), 0u);
        continue;
      }
      const Json& j = doc["tables"][t.name()];
      ASSERT_EQ(j["rows"].items.size(), t.rows()) << name << " " << t.name();
      for (const Json& row : j["rows"].items) ASSERT_EQ(row.items.size(), t.columns().size());
    }
  }
}

TEST(Json, HoldsTheStructuresFrequenciesAndValues) {
  const Json d = json_of(parse_report(golden("dipole_sweep")));
  EXPECT_EQ(d["z0_ohm"].num, 50);
  ASSERT_EQ(d["structures"].items.size(), 1u);
  const Json& s = d["structures"][0];
  EXPECT_EQ(s["title"].str, "Dipole sweep: 0.5 m, 9 segments, 280 to 320 MHz in 20 MHz steps;");
  ASSERT_EQ(s["frequencies"].items.size(), 3u);
  EXPECT_EQ(s["frequencies"][2]["frequency_MHz"].num, 320.0);
  EXPECT_EQ(s["frequencies"][0]["wavelength_m"].num, 1.0707);
  EXPECT_EQ(cell_of(d, "input_parameters", 0, "Z_re_ohm").num, 68.1347);
  EXPECT_EQ(cell_of(d, "input_parameters", 2, "Z_im_ohm").num, 110.411);
  EXPECT_EQ(cell_of(d, "input_parameters", 0, "source").str, "voltage");
  // Derived from Z = 68.1347 - j16.2327 against 50 ohm: the reflection is 24.339 / 119.245 =
  // 0.20411, so the ratio is 1.20411 / 0.79589 = 1.5129. The tolerance covers the rounding of the
  // expected figure.
  EXPECT_NEAR(cell_of(d, "input_parameters", 0, "vswr").num, 1.51290, 2e-5);

  const Json p = json_of(parse_report(golden("patch_cube")));
  EXPECT_EQ(cell_of(p, "patterns", 4, "sense").str, "LEFT");
  EXPECT_EQ(cell_of(p, "patterns", 4, "gain_total_dB").num, -3.41);
}

// A value the report did not print is null, and so is an infinite one.
TEST(Json, MissingAndInfiniteValuesAreNull) {
  std::string text = golden("dipole_sweep");
  const std::size_t at = text.find(" 6.81347E+01-1.62327E+01");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same 24 characters, two fields of twelve, so later columns keep their
  // places. Z = 50 + j0 equals z0, the reflection is 0, the return loss is infinite and the vswr
  // is exactly 1.
  text.replace(at, 24, " 5.00000E+01 0.00000E+00");
  const std::size_t at2 = text.find(" 8.34201E+01");
  text.replace(at2, 12, std::string(12, '*'));
  const Json d = json_of(parse_report(text));
  EXPECT_EQ(cell_of(d, "input_parameters", 0, "return_loss_dB").kind, Json::null);
  EXPECT_EQ(cell_of(d, "input_parameters", 0, "vswr").num, 1);
  EXPECT_EQ(cell_of(d, "input_parameters", 1, "Z_re_ohm").kind, Json::null);
  // Counts just the asterisk field. The infinite return loss is null as well, but it was computed,
  // not missing from the report.
  EXPECT_EQ(d["fields_not_printed"].num, 1);
}

TEST(Json, ProgramWritesTheFile) {
  Scratch dir("json");
  const fs::path out = dir.dir() / "r.json";
  // Each path is put in single quotes, so the shell passes names with spaces as one argument.
  ASSERT_EQ(run_status("'" + std::string(KELPLOT_PATH) + "' --json '" + out.string() + "' '" +
                       (golden_dir / "networks.out").string() + "'"),
            0);
  const Json d = JsonReader(kel::testing::read_file(out)).document();
  EXPECT_EQ(cell_of(d, "network_points", 4, "Z_im_ohm").num, -9070.05);
}

}  // namespace
}  // namespace kel::plot
