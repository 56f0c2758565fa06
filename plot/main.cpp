// kelplot [--csv DIR] [--json FILE] [--svg DIR] [--z0 OHMS] REPORT
//
// Reads a kelsolve report and writes its tables as CSV files, as one JSON
// document and as SVG pictures. With no output option it lists what the
// report holds. Exit status: 0 done, 1 the file is not a report or a table
// in it cannot be read (the line and the reason are on standard error),
// 2 a usage error or an output that could not be written.
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "plot/output.hpp"
#include "plot/report_parser.hpp"

namespace {

int usage(const std::string& why) {
  std::cerr << "kelplot: " << why << "\n"
            << "usage: kelplot [--csv DIR] [--json FILE] [--svg DIR] [--z0 OHMS] REPORT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string csv, json, svg, report;
  double z0 = 50;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    auto value = [&](std::string& into) {
      if (a + 1 >= argc) return false;
      into = argv[++a];
      return true;
    };
    if (arg == "--csv") {
      if (!value(csv)) return usage("--csv needs a directory");
    } else if (arg == "--json") {
      if (!value(json)) return usage("--json needs a file name");
    } else if (arg == "--svg") {
      if (!value(svg)) return usage("--svg needs a directory");
    } else if (arg == "--z0") {
      std::string v;
      if (!value(v)) return usage("--z0 needs a value in ohms");
      const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), z0);
      if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(z0) || z0 <= 0)
        return usage("--z0 must be a positive number of ohms, not '" + v + "'");
    } else if (arg == "-h" || arg == "--help") {
      usage("writes the tables of a kelsolve report as CSV, JSON and SVG");
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else if (report.empty()) {
      report = arg;
    } else {
      return usage("one report only");
    }
  }
  if (report.empty()) return usage("no report given");

  std::ifstream in(report, std::ios::binary);
  if (!in) {
    std::cerr << "kelplot: cannot read " << report << "\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  kel::plot::ParsedReport r;
  try {
    r = kel::plot::parse_report(text, z0);
  } catch (const kel::plot::ParseError& e) {
    std::cerr << "kelplot: " << report << ": " << e.what() << "\n";
    return 1;
  }
  for (const std::string& n : r.notes) std::cerr << "kelplot: " << report << ": " << n << "\n";
  if (r.missing_fields > 0)
    std::cerr << "kelplot: " << report << ": " << r.missing_fields
              << " fields printed as asterisks are left empty\n";

  try {
    if (!csv.empty()) kel::plot::write_csv(r, csv);
    if (!json.empty()) kel::plot::write_json(r, std::filesystem::path(json));
    if (!svg.empty()) kel::plot::write_svg(r, svg);
  } catch (const std::exception& e) {
    std::cerr << "kelplot: " << e.what() << "\n";
    return 2;
  }
  if (csv.empty() && json.empty() && svg.empty()) {
    for (const kel::plot::StructureInfo& s : r.structures) {
      int nf = 0;
      for (const kel::plot::FrequencyInfo& f : r.frequencies) nf += f.structure == s.index;
      std::cout << "structure " << s.index << ": " << s.title() << " (" << nf << " frequencies)\n";
    }
    for (const kel::plot::Table& t : r.tables)
      if (!t.empty()) std::cout << "  " << t.name() << ": " << t.rows() << " rows\n";
  }
  return 0;
}
