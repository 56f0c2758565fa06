// Runs a whole deck in the test process and keeps the session for
// inspection; the far-field power of the solved currents, computed in
// double precision independently of the solver.
#pragma once

#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "shared/format.hpp"
#include "solver/input/card_reader.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/session.hpp"

namespace kel::testing {

// A quarter of a closed box of patches with a wire standing on it, rotated
// into four: 41 equations per cell.
inline const std::string box_quarter =
    "GW 1 3 .225 .225 0. .225 .225 .2 .001\nSM 2 2 0. 0. 0. .3 0. 0.\nSC 0 0 .3 .3 0.\n"
    "SM 2 2 0. 0. -.3 0. .3 -.3\nSC 0 0 .3 .3 -.3\nSM 2 2 .3 0. -.3 .3 .3 -.3\nSC 0 0 .3 .3 0.\n"
    "SM 2 2 0. .3 -.3 0. .3 0.\nSC 0 0 .3 .3 0.\nGR 1 4\n";

// A wire standing on a closed box of patches 0.3 wide and 0.2 deep, the
// patch under the wire divided in four (3 segments, 17 patches).
inline const std::string wire_on_box =
    "GW 1 3 0. 0. 0. 0. 0. 0.2 0.001\n"
    "SM 3 3 -.15 -.15 0. .15 -.15 0.\nSC 0 0 .15 .15 0.\n"
    "SM 1 1 -.15 -.15 -.2 -.15 .15 -.2\nSC 0 0 .15 .15 -.2\n"
    "SM 1 1 .15 -.15 -.2 .15 .15 -.2\nSC 0 0 .15 .15 0.\n"
    "SM 1 1 -.15 -.15 -.2 -.15 -.15 0.\nSC 0 0 -.15 .15 0.\n"
    "SM 1 1 -.15 .15 -.2 -.15 .15 0.\nSC 0 0 .15 .15 0.\n"
    "SM 1 1 -.15 -.15 -.2 .15 -.15 -.2\nSC 0 0 .15 -.15 0.\n";

struct DeckRun {
  Deck deck;
  Report report;
  std::unique_ptr<Session> s;

  explicit DeckRun(const std::string& text) : deck(text), s(std::make_unique<Session>(deck, report)) {
    run_deck(*s);
  }

  complex input_impedance() const { return s->sol->network.input_impedance; }
  real input_power() const { return s->sol->network.input_power; }
  // Current of segment i in amperes.
  complex current(int i) const { return s->sol->currents[i - 1] * s->seq.wavelength; }
};

// Text of a deck under examples/.
inline std::string example_deck(const std::string& name) {
  std::ifstream in(std::string(KEL_SOURCE_DIR) + "/examples/" + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Occurrences of `what` in the report.
inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Radiation vector of the segment currents of the last solution (free
// space, double precision), transverse to the direction (theta, phi), as
// its magnitude; each segment is integrated with n_sub points. Wavelength
// 1 m assumed (the coefficients are then amperes directly).
inline double far_field_magnitude(const Session& s, double th, double ph, int n_sub = 8) {
  using cd = std::complex<double>;
  const StructureTables& g = *s.geo;
  const CurrentCoefficients& cur = *s.cur;
  const double pi = 3.14159265358979323846, k = 2 * pi;
  const double ux = std::sin(th) * std::cos(ph), uy = std::sin(th) * std::sin(ph), uz = std::cos(th);
  cd nx = 0, ny = 0, nz = 0;
  for (int i = 1; i <= g.n_seg; ++i) {
    const double len = g.seg_length[i];
    cd sum = 0;
    for (int m = 0; m < n_sub; ++m) {
      const double t = (-0.5 + (m + 0.5) / n_sub) * len;
      const cd current = cd(cur.cur_a[i]) + cd(cur.cur_b[i]) * std::sin(k * t) + cd(cur.cur_c[i]) * std::cos(k * t);
      const double px = g.seg_x[i] + t * g.seg_dir_x[i], py = g.seg_y[i] + t * g.seg_dir_y[i],
                   pz = g.seg_z[i] + t * g.seg_dir_z[i];
      sum += current * std::exp(cd(0, k * (ux * px + uy * py + uz * pz))) * (len / n_sub);
    }
    nx += sum * double(g.seg_dir_x[i]);
    ny += sum * double(g.seg_dir_y[i]);
    nz += sum * double(g.seg_dir_z[i]);
  }
  const cd along = nx * ux + ny * uy + nz * uz;
  const cd tx = nx - along * ux, ty = ny - along * uy, tz = nz - along * uz;
  return std::sqrt(std::norm(tx) + std::norm(ty) + std::norm(tz));
}

// Radiated power (watts) of the segment currents of the last solution in
// free space, from the far field integrated over the sphere.
inline double far_field_power(const Session& s, int n_theta = 90, int n_phi = 36, int n_sub = 8) {
  const double pi = 3.14159265358979323846, k = 2 * pi, eta = 376.730313;
  double total = 0;
  for (int it = 0; it < n_theta; ++it) {
    const double th = (it + 0.5) * pi / n_theta;
    for (int ip = 0; ip < n_phi; ++ip) {
      const double ph = (ip + 0.5) * 2 * pi / n_phi;
      const double n = far_field_magnitude(s, th, ph, n_sub);
      total += n * n * std::sin(th) * (pi / n_theta) * (2 * pi / n_phi);
    }
  }
  return eta * k * k / (32 * pi * pi) * total;
}

}  // namespace kel::testing
