// Structures with currents put directly into the coefficient arrays, and
// helpers to read the pattern table back.
#pragma once

#include <cmath>
#include <complex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shared/format.hpp"
#include "shared/plot_file.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/fields/near_field.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "tests/matrix/structures.hpp"
#include "tests/report_text.hpp"

namespace kel::test {

constexpr double dpi = 3.14159265358979323846;
constexpr double eta0 = 376.73;  // the wave impedance the solver uses

struct Radiator {
  std::unique_ptr<StructureTables> geo;
  std::unique_ptr<CurrentCoefficients> cur = std::make_unique<CurrentCoefficients>();
  std::vector<complex> patch_currents;
};

// A straight wire along z from z0 to z1 (wavelengths) in n segments carrying
// the standing wave I(z) = I0 sin(k (h - |z - zf|)) about the feed zf with
// h the distance from the feed to the ends (h = quarter wave: cos(k z)).
// The current is written exactly as a + b sin(ks) + c cos(ks) per segment.
inline Radiator standing_wave_wire(double z0, double z1, int n, double zf, double h, complex i0) {
  WireBuilder wb;
  wb.wire({0, 0, z0}, {0, 0, z1}, n, 1e-4);
  Radiator r;
  r.geo = wb.build(z0 == 0.0);
  const double k = 2 * dpi;
  for (int i = 1; i <= n; ++i) {
    const double zc = r.geo->seg_z[i];
    // Above the feed: sin(k(h - (zc + s) + zf)); below: sin(k(h + zc + s - zf)).
    const double sgn = zc >= zf ? -1.0 : 1.0;
    const double ph = k * (h + sgn * (zc - zf));
    // sin(ph + sgn k s) = sin(ph) cos(ks) + sgn cos(ph) sin(ks)
    r.cur->cur_b[i] = i0 * float(sgn * std::cos(ph));
    r.cur->cur_c[i] = i0 * float(std::sin(ph));
  }
  return r;
}

// One segment through `centre` along unit vector d with constant current.
inline Radiator element(End centre, End d, double len, complex current) {
  WireBuilder wb;
  wb.add({centre.x - 0.5 * len * d.x, centre.y - 0.5 * len * d.y, centre.z - 0.5 * len * d.z},
         {centre.x + 0.5 * len * d.x, centre.y + 0.5 * len * d.y, centre.z + 0.5 * len * d.z},
         1e-5);
  Radiator r;
  r.geo = wb.build();
  r.cur->cur_a[1] = current;
  return r;
}

// What rdpat reads: the pattern and plot requests, the excitation and the
// ground.
struct PatternRun {
  PatternRequest rp;
  PlotRequest pl;
  PatternExcitation ex;
  GroundAtFrequency ground;
};

// What nfpat reads besides the currents and the kernel state.
struct NearRun {
  NearFieldRequest ne;
  PlotRequest pl;
};

// A pattern request in free space with a voltage source.
inline PatternRun pattern_state(int ntheta, real theta0, real dtheta, int nphi, real phi0,
                                real dphi) {
  PatternRun run;
  run.rp.pattern_request = 0;
  run.rp.pattern_theta_count = ntheta;
  run.rp.pattern_phi_count = nphi;
  run.rp.pattern_theta0 = theta0;
  run.rp.pattern_dtheta = dtheta;
  run.rp.pattern_phi0 = phi0;
  run.rp.pattern_dphi = dphi;
  return run;
}

// Report text of rdpat on the radiator's currents for a run whose input
// power is `input_power` watts (no plot file).
inline std::string pattern_report(const Radiator& r, const PatternRun& run, real wavelength,
                                  real input_power = 1) {
  PatternPower pw;
  pw.input_power = input_power;
  Report rep;
  PlotFile plot("/dev/null");
  rdpat(*r.geo, *r.cur, {}, run.rp, run.pl, run.ex, run.ground, wavelength, pw, rep, plot);
  return rep.text();
}

// Fields of one pattern line, split at the columns of its layout.
struct PatternLine {
  double theta, phi, g1, g2, gtot, axial, tilt;
  std::string sense;
  double eth_mag, eth_phase, eph_mag, eph_phase;
};

inline bool parse_pattern_line(const std::string& s, PatternLine& p) {
  if (s.size() != 120) return false;
  auto num = [&](std::size_t a, std::size_t w) { return std::stod(s.substr(a, w)); };
  try {
    p.theta = num(1, 7);
    p.phi = num(8, 9);
    p.g1 = num(20, 8);
    p.g2 = num(28, 8);
    p.gtot = num(36, 8);
    p.axial = num(44, 11);
    p.tilt = num(55, 9);
    p.sense = s.substr(66, 6);
    p.eth_mag = num(72, 15);
    p.eth_phase = num(87, 9);
    p.eph_mag = num(96, 15);
    p.eph_phase = num(111, 9);
  } catch (...) {
    return false;
  }
  return true;
}

using kel::testing::lines_of;

// All pattern lines of a report (lines of exactly the pattern-line width
// that parse).
inline std::vector<PatternLine> pattern_lines(const std::string& text) {
  std::vector<PatternLine> out;
  for (const auto& l : lines_of(text)) {
    PatternLine p;
    if (parse_pattern_line(l, p)) out.push_back(p);
  }
  return out;
}

}  // namespace kel::test
