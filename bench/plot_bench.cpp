// kelplot on a large report: 30 frequencies of a 360-segment structure,
// each with its input parameters, currents and power budget, and a pattern
// of 361 x 181 directions at the last frequency (about 8 MB of report).
// Reading it, and reading it and writing every CSV file, the JSON document
// and the pictures.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plot/output.hpp"
#include "plot/report_parser.hpp"
#include "shared/format.hpp"

namespace {

using kel::format;

// Builds the report text section by section from Fortran-style formats, since parse_report has to
// find its tables in the result. Headings, column widths and blank lines are therefore part of the
// test input: a changed format may leave a table unread and make the timings meaningless.
std::string large_report(int n_freq, int n_seg, int n_theta, int n_phi, bool pattern_every_frequency) {
  std::string r = format("('1')");
  r += format("(///, 33X, 36('*'), //, 36X, 'KELVANE', //, 33X, 13('*'), ' ver. 2.1.N ', 14('*'))");
  r += format("(////, 37X, '- - - - COMMENTS - - - -', //)");
  r += format("(26X, A)", {"Array of dipoles for the bench"});
  r += format("(////, 33X, '- - - STRUCTURE SPECIFICATION - - -')");
  r += format("(////33X, '- - - - SEGMENTATION DATA - - - -', //, 40X, 'COORDINATES IN METERS', //, 25X, "
              "'I+ AND I- INDICATE', ' THE SEGMENTS BEFORE AND AFTER I', //)");
  r += format("(2X, 'SEG.', 3X, 'COORDINATES OF SEG. CENTER', 5X, 'SEG.', 5X, 'ORIENTATION ANGLES', 4X, 'WIRE', 4X, "
              "'CONNECTION DATA', 3X, 'TAG', /, 2X, 'NO.', 7X, 'X', 9X, 'Y', 9X, 'Z', 7X, 'LENGTH', 5X, 'ALPHA', 5X, "
              "'BETA', 6X, 'RADIUS', 4X, 'I-', 3X, 'I', 4X, 'I+', 4X, 'NO.')");
  // Segments are grouped 30 to a wire, and the integer division (i - 1) / 30 gives the wire index.
  // Segment 31 thus starts the second wire: x = 0.15, z = -0.24 + 0.016 * 0.5 = -0.232, tag 2, I-
  // = 0 because nothing precedes it, and I+ = 32. Segment 30 has I+ = 0 as the end of its wire.
  for (int i = 1; i <= n_seg; ++i)
    r += format("(1X, I5, 4F10.5, 1X, 3F10.5, 1X, 3I5, 2X, I5)",
                {i, 0.15 * ((i - 1) / 30), 0.0, -0.24 + 0.016 * ((i - 1) % 30 + 0.5), 0.016, 90.0, 0.0, 0.001,
                 (i - 1) % 30 ? i - 1 : 0, i, i % 30 ? i + 1 : 0, (i - 1) / 30 + 1});
  for (int f = 1; f <= n_freq; ++f) {
    const double mhz = 250 + 5.0 * (f - 1);
    r += format("(////, 33X, '- - - - - - FREQUENCY - - - - - -', //, 36X, 'FREQUENCY=', 1P, E11.4, ' MHZ', /, 36X, "
                "'WAVELENGTH=', E11.4, 'METERS')",
                {mhz, 299.8 / mhz});
    r += format("(///, 42X, '- - - ANTENNA INPUT PARAMETERS - - -')");
    r += format("(/, 3X, 'TAG', 3X, 'SEG.', 4X, 'VOLTAGE (VOLTS)', 9X, 'CURRENT (AMPS)', 9X, 'IMPEDANCE (OHMS)', 8X, "
                "'ADMIT', 'TANCE (MHOS)', 6X, 'POWER', /, 3X, 'NO.', 3X, 'NO.', 4X, 'REAL',8X, 'IMAG.', 3(7X, 'REAL', "
                "8X, 'IMAG.'), 5X, '(WATTS)')");
    // With 1 V applied the current equals the admittance, the conjugate of the impedance over its
    // squared magnitude m, so the same pair fills both columns. For f = 1: Z = 61 - j37, m = 5090,
    // I = 0.01198 + j0.00727 A, and the power is half the real part, 0.00599 W.
    const double zr = 60 + f, zx = -40 + 3.0 * f;
    const double m = zr * zr + zx * zx;
    r += format("(2(1X, I5), 1P, 9E12.5)", {1, 15, 1.0, 0.0, zr / m, -zx / m, zr, zx, zr / m, -zx / m, 0.5 * zr / m});
    r += format("(///, 29X, '- - - CURRENTS AND LOCATION - - -', //, 33X, 'DISTANCES IN WAVELENGTHS')");
    r += format("(  //, 2X, 'SEG.', 2X, 'TAG', 4X, 'COORD. OF SEG. CENTER', 5X, 'SEG.', 12X, "
                "'- - - CURRENT (AMPS) - - -', /, 2X, 'NO.', 3X, 'NO.', 5X, 'X', 8X, 'Y', 8X, 'Z', 6X, 'LENGTH', 5X, "
                "'REAL', 8X, 'IMAG.', 7X, 'MAG.', 8X, 'PHASE')");
    for (int i = 1; i <= n_seg; ++i) {
      const double re = 1e-3 * std::cos(0.1 * i), im = -1e-3 * std::sin(0.07 * i);
      // The 1P scale factor stays in force until it is changed and would multiply an F field by
      // ten, so 0P has to come before the phase.
      r += format("(1X, 2I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3)",
                  {i, (i - 1) / 30 + 1, 0.15 * ((i - 1) / 30), 0.0, -0.24 + 0.016 * ((i - 1) % 30 + 0.5), 0.016, re, im,
                   std::hypot(re, im), std::atan2(im, re) * 57.29578});
    }
    r += format("(///, 40X, '- - - POWER BUDGET - - -', //, 43X, 'INPUT POWER   =', 1P, E11.4, ' WATTS', /, 43X, "
                "'RADIATED POWER=', E11.4, ' WATTS', /, 43X, 'STRUCTURE LOSS=', E11.4, ' WATTS', /, 43X, "
                "'NETWORK LOSS  =', E11.4, ' WATTS', /, 43X, 'EFFICIENCY    =', 0P, F7.2, ' PERCENT')",
                {0.005, 0.005, 0.0, 0.0, 100.0});
    // The pattern has to stay the last section of the loop body: anything added below this line is
    // also skipped for every frequency but the last, unless the flag is set.
    if (f < n_freq && !pattern_every_frequency) continue;
    r += format("(///, 48X, '- - - RADIATION PATTERNS - - -')");
    r += format("(/, 2X, '- - ANGLES - -', 7X, '    - ', 'POWER ', 'GAINS -', 7X, '- - - POLARIZATION - - -', 4X, "
                "'- - - E(THETA) - - -', 4X, '- - - E(PHI) - - -', /, 2X, 'THETA', 5X, 'PHI', 7X, ' VERT.', 2X, "
                "' HOR. ', 3X, 'TOTAL', 6X, 'AXIAL', 5X, 'TILT', 3X, 'SENSE', 2(5X, 'MAGNITUDE', 4X, 'PHASE '), /, "
                "2(1X, 'DEGREES', 1X), 3(6X, 'DB'), 8X, 'RATIO', 5X, 'DEG.', 8X, 2(6X, 'VOLTS/M', 4X, 'DEGREES'))");
    // Theta runs fastest, with phi held over each block of n_theta lines. Both step by one degree,
    // so 361 x 181 gives 65341 lines, the bulk of the report.
    for (int p = 0; p < n_phi; ++p)
      for (int t = 0; t < n_theta; ++t) {
        const double th = t, ph = p;
        // The 1e-6 keeps the logarithm finite on the axis, where the sine is zero: at theta = 0
        // the gain is 2.15 - 60 = -57.85 dB. At theta = 90, phi = 0 it is 2.15 dB.
        const double g = 2.15 + 10 * std::log10(1e-6 + std::pow(std::sin(th * 0.0174533), 2) *
                                                         (0.6 + 0.4 * std::cos(ph * 0.0174533)));
        r += format("(1X, F7.2, F9.2, 3X, 3F8.2, F11.5, F9.2, 2X, A6, 1P, E15.5, 0P, F9.2, 1P, E15.5, 0P, F9.2)",
                    {th, ph, g, -999.99, g, 0.0, 90.0, "LINEAR", std::pow(10.0, g / 20), 12.5, 0.0, 0.0});
      }
  }
  r += format("(/////)");
  return r;
}

// Scratch output directory: KELPLOT_BENCH_DIR, else the temporary directory.
std::filesystem::path out_dir(const char* tag) {
  // An empty variable counts as unset. The process id ends the name, so simultaneous runs do not
  // share a directory; the path is only composed here, not created.
  const char* d = std::getenv("KELPLOT_BENCH_DIR");
  return (d && *d ? std::filesystem::path(d) : std::filesystem::temp_directory_path()) /
         (std::string(tag) + std::to_string(::getpid()));
}

// Built on the first call and kept for the life of the process, so the benchmarks share one text.
// Callers fetch it before their timed loop to keep its construction out of the result.
const std::string& report() {
  static const std::string r = large_report(30, 360, 181, 361, false);
  return r;
}

void BM_ParseLargeReport(benchmark::State& state) {
  const std::string& r = report();
  for (auto _ : state) {
    kel::plot::ParsedReport p = kel::plot::parse_report(r);
    benchmark::DoNotOptimize(p.tables.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(r.size()));
  state.counters["report_MB"] = static_cast<double>(r.size()) / 1e6;
}
BENCHMARK(BM_ParseLargeReport)->Unit(benchmark::kMillisecond);

// Parsing is timed along with the three writers. Each pass writes to the same paths, so later
// passes meet the output of earlier ones.
void BM_ParseAndWriteEverything(benchmark::State& state) {
  const std::string& r = report();
  const std::filesystem::path dir = out_dir("kelplot_bench_");
  for (auto _ : state) {
    const kel::plot::ParsedReport p = kel::plot::parse_report(r);
    kel::plot::write_csv(p, dir / "csv");
    kel::plot::write_json(p, dir / "report.json");
    kel::plot::write_svg(p, dir / "svg");
  }
  // Removes only the subdirectory named after this process, not the directory given by the
  // environment variable.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ParseAndWriteEverything)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The report is parsed once before the loop, so only the writer chosen by the argument is timed: 0
// CSV, 1 JSON, 2 pictures.
void BM_WriteOnly(benchmark::State& state) {
  const kel::plot::ParsedReport p = kel::plot::parse_report(report());
  const std::filesystem::path dir = out_dir("kelplot_bench_w_");
  // The JSON case puts its file directly in this directory with no other writer run first, so it
  // is made beforehand.
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: kel::plot::write_csv(p, dir / "csv"); break;
      case 1: kel::plot::write_json(p, dir / "report.json"); break;
      default: kel::plot::write_svg(p, dir / "svg"); break;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteOnly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
