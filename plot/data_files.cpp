// CSV and JSON output.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "plot/output.hpp"

namespace kel::plot {

namespace {

std::string quoted_json(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned char>(c));
      o += b;
    } else {
      o += c;
    }
  }
  return o + '"';
}

// Quotes a text only when it holds a comma, a quote or a newline, and doubles inner quotes: a"b
// becomes "a""b", while a plain word stays bare.
std::string quoted_csv(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string o = "\"";
  for (char c : s) {
    if (c == '"') o += '"';
    o += c;
  }
  return o + '"';
}

// Binary mode keeps '\n' as one byte on Windows too.
std::ofstream open_out(const std::filesystem::path& p) {
  std::ofstream out(p, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return out;
}

// Closing flushes the buffer, so the stream is tested afterwards: a full disk may show up only
// here. Errors from earlier writes stay set in the stream and are caught by the same test.
void close_out(std::ofstream& out, const std::filesystem::path& p) {
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

void append_cell(std::string& out, const Table& t, std::size_t row, int col, bool json) {
  const Column& c = t.columns()[col];
  if (c.fmt == 'T') {
    out += json ? quoted_json(t.text(row, col)) : quoted_csv(t.text(row, col));
    return;
  }
  const double v = t.num(row, col);
  // NaN marks a value the report did not print. It and infinity must be handled before the switch,
  // because converting either to an integer is undefined.
  if (std::isnan(v)) {
    if (json) out += "null";
    return;
  }
  if (std::isinf(v)) {
    // JSON has no infinity, so the sign is lost there; CSV keeps it.
    out += json ? "null" : (v > 0 ? "inf" : "-inf");
    return;
  }
  char b[64];
  std::to_chars_result r{};
  switch (c.fmt) {
    case 'I': r = std::to_chars(b, b + sizeof b, static_cast<long long>(v)); break;
    case 'F': r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, c.d); break;
    // to_chars writes a small 'e', which is changed to the report's capital. With c.d = 4, 1234.5
    // gives 1.2345E+03.
    case 'E':
      r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific, c.d);
      for (char* p = b; p != r.ptr; ++p)
        if (*p == 'e') *p = 'E';
      break;
    // Remaining kinds, such as the 'G' of computed columns, get six significant digits.
    default: r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 6); break;
  }
  out.append(b, r.ptr);
}

std::string cell_text(const Table& t, std::size_t row, int col, bool json) {
  std::string s;
  append_cell(s, t, row, col, json);
  return s;
}

// An existing directory is no error. If one table fails, the exception leaves the files already
// finished in place.
std::vector<std::filesystem::path> write_csv(const ParsedReport& r, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot make the directory " + dir.string() + ": " + ec.message());
  std::vector<std::filesystem::path> written;
  for (const Table& t : r.tables) {
    if (t.empty()) continue;
    const std::filesystem::path p = dir / (t.name() + ".csv");
    std::ofstream out = open_out(p);
    const int n = static_cast<int>(t.columns().size());
    std::string line;
    for (int c = 0; c < n; ++c) line += (c ? "," : "") + t.columns()[c].name;
    out << line << '\n';
    for (std::size_t row = 0; row < t.rows(); ++row) {
      line.clear();
      for (int c = 0; c < n; ++c) {
        if (c) line += ',';
        append_cell(line, t, row, c, false);
      }
      out << line << '\n';
    }
    // The path is listed only after a successful close.
    close_out(out, p);
    written.push_back(p);
  }
  return written;
}

void write_json(const ParsedReport& r, std::ostream& out) {
  char z0[32];
  std::snprintf(z0, sizeof z0, "%.6g", r.z0_ohm);
  out << "{\n  \"z0_ohm\": " << z0;
  out << ",\n  \"fields_not_printed\": " << r.missing_fields;
  out << ",\n  \"structures\": [";
  for (std::size_t s = 0; s < r.structures.size(); ++s) {
    const StructureInfo& st = r.structures[s];
    out << (s ? "," : "") << "\n    {\"index\": " << st.index << ", \"title\": " << quoted_json(st.title())
        << ", \"comments\": [";
    for (std::size_t c = 0; c < st.comments.size(); ++c) out << (c ? ", " : "") << quoted_json(st.comments[c]);
    out << "], \"frequencies\": [";
    bool first = true;
    // Frequencies are one flat list for the whole report, so each structure picks out its own by
    // index.
    for (const FrequencyInfo& f : r.frequencies) {
      if (f.structure != st.index) continue;
      char b[96];
      std::snprintf(b, sizeof b, "{\"index\": %d, \"frequency_MHz\": %.4E, \"wavelength_m\": %.4E}", f.index, f.mhz,
                    f.wavelength_m);
      out << (first ? "" : ", ") << b;
      first = false;
    }
    out << "]}";
  }
  out << "\n  ],\n  \"tables\": {";
  bool first = true;
  for (const Table& t : r.tables) {
    if (t.empty()) continue;
    out << (first ? "" : ",") << "\n    " << quoted_json(t.name()) << ": {\n      \"columns\": [";
    first = false;
    const int n = static_cast<int>(t.columns().size());
    for (int c = 0; c < n; ++c) out << (c ? ", " : "") << quoted_json(t.columns()[c].name);
    out << "],\n      \"rows\": [";
    std::string line;
    for (std::size_t row = 0; row < t.rows(); ++row) {
      // The separator goes before each row but the first, which avoids a trailing comma that JSON
      // forbids.
      line = row ? ",\n        [" : "\n        [";
      for (int c = 0; c < n; ++c) {
        if (c) line += ", ";
        append_cell(line, t, row, c, true);
      }
      line += ']';
      out << line;
    }
    out << "\n      ]\n    }";
  }
  out << "\n  }\n}\n";
}

void write_json(const ParsedReport& r, const std::filesystem::path& file) {
  std::ofstream out = open_out(file);
  write_json(r, out);
  close_out(out, file);
}

}  // namespace kel::plot
