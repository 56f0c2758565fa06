// Closed conducting patch bodies against independent references: the
// bistatic scattering amplitudes of a sphere against the Mie series, the
// optical theorem, reciprocity of bistatic scattering in free space and
// over grounds, a wire on a box over a perfect ground against its image
// pair in free space, the matrix on scratch files, copies and symmetric
// cells against the structure built out, a distant current element against
// the plane wave it sends, and a frequency sweep against single
// frequencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "solver/fields/far_field.hpp"
#include "tests/control/deck_runner.hpp"
#include "tests/scratch_env.hpp"

namespace kel {
namespace {

using testing::DeckRun;
using cd = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// Wavelength 1 m (299.8 MHz): deck metres are wavelengths.
const std::string one_metre = "FR 0 1 0 0 299.8\n";

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a) { return (1 / std::sqrt(dot(a, a))) * a; }
V3 direction(double th, double ph) {
  return {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
}
V3 theta_hat(double th, double ph) {
  return {std::cos(th) * std::cos(ph), std::cos(th) * std::sin(ph), -std::sin(th)};
}
V3 phi_hat(double ph) { return {-std::sin(ph), std::cos(ph), 0}; }

// Sphere of radius a as a cube projected onto it: every face cut into
// n x n cells, each cell an arbitrary patch at the projection of the cell
// centre with the area of the cell's projection on the sphere.
std::string cubed_sphere(double a, int n) {
  // solid angle subtended by the part [0, x] x [0, y] of the face z = 1
  auto f = [](double x, double y) { return std::atan(x * y / std::sqrt(1 + x * x + y * y)); };
  std::string s;
  char line[200];
  const V3 axes[6][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
                         {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
                         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  for (const auto& ax : axes) {
    for (int i = 0; i < n; ++i) {
      const double u1 = -1 + 2.0 * i / n, u2 = -1 + 2.0 * (i + 1) / n;
      for (int k = 0; k < n; ++k) {
        const double v1 = -1 + 2.0 * k / n, v2 = -1 + 2.0 * (k + 1) / n;
        const double omega = f(u2, v2) - f(u1, v2) - f(u2, v1) + f(u1, v1);
        const V3 c = unit(0.5 * (u1 + u2) * ax[0] + 0.5 * (v1 + v2) * ax[1] + ax[2]);
        std::snprintf(line, sizeof line, "SP 0 0 %.8f %.8f %.8f %.6f %.6f %.9f\n", a * c.x, a * c.y, a * c.z,
                      std::asin(std::clamp(c.z, -1.0, 1.0)) * 180 / pi, std::atan2(c.y, c.x) * 180 / pi,
                      a * a * omega);
        s += line;
      }
    }
  }
  return s;
}

// Amplitude functions S1 (perpendicular) and S2 (parallel) of a perfectly
// conducting sphere of k*a = x at the scattering angle t, for the time
// convention exp(-i omega t): E_s = exp(i k r)/(-i k r) * S * E_i.
struct Amplitudes {
  cd s1, s2;
};
Amplitudes mie(double x, double t) {
  const int n_max = int(x + 4 * std::cbrt(x) + 12);
  std::vector<double> j(n_max + 2), y(n_max + 2);
  j[0] = std::sin(x) / x;
  j[1] = std::sin(x) / (x * x) - std::cos(x) / x;
  y[0] = -std::cos(x) / x;
  y[1] = -std::cos(x) / (x * x) - std::sin(x) / x;
  for (int n = 1; n <= n_max; ++n) {
    j[n + 1] = (2 * n + 1) / x * j[n] - j[n - 1];
    y[n + 1] = (2 * n + 1) / x * y[n] - y[n - 1];
  }
  const double mu = std::cos(t);
  double pi_prev = 0, pi_n = 1;  // pi_0, pi_1
  Amplitudes s{0, 0};
  for (int n = 1; n <= n_max; ++n) {
    const double tau_n = n * mu * pi_n - (n + 1) * pi_prev;
    // psi = x j_n, xi = x h_n^(1); b_n = psi / xi, a_n = psi' / xi'
    const cd h(j[n], y[n]), hm(j[n - 1], y[n - 1]);
    const cd bn = j[n] / h;
    const cd an = (x * j[n - 1] - n * j[n]) / (x * hm - double(n) * h);
    const double w = (2.0 * n + 1) / (n * (n + 1.0));
    s.s1 += w * (an * pi_n + bn * tau_n);
    s.s2 += w * (an * tau_n + bn * pi_n);
    const double pi_next = ((2.0 * n + 1) * mu * pi_n - (n + 1.0) * pi_prev) / n;
    pi_prev = pi_n;
    pi_n = pi_next;
  }
  return s;
}

// Far field (theta and phi components, without exp(-jkr)/(r/lambda)) of
// the solved patch currents, free space.
struct Far {
  cd th, ph;
};
Far far_field(const DeckRun& d, double th, double ph) {
  const Session& s = *d.s;
  const FarFieldSource src{*s.geo, *s.cur,
                           std::span<const complex>(s.sol->currents)
                               .subspan(std::size_t(s.geo->n_seg), 3 * std::size_t(s.geo->n_patch)),
                           FarFieldGround{}};
  complex eth, eph;
  ffld(src, real(th), real(ph), eth, eph);
  return {cd(eth), cd(eph)};
}
cd along(const Far& f, double th, double ph, V3 e) {
  return f.th * dot(theta_hat(th, ph), e) + f.ph * dot(phi_hat(ph), e);
}

std::string plane_wave(double th, double ph, double eta) {
  char b[120];
  std::snprintf(b, sizeof b, "EX 1 1 1 0 %.4f %.4f %.4f\nXQ\nEN\n", th, ph, eta);
  return b;
}


// Closed box ax x ay x az centred at the origin, nx x ny x nz cells
// (patch edges of each face along the box edges), normals outwards.
std::string box(double ax, double ay, double az, int nx, int ny, int nz) {
  const double x = ax / 2, y = ay / 2, z = az / 2;
  char b[1500];
  std::snprintf(b, sizeof b,
                "SM %d %d %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM %d %d %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM %d %d %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM %d %d %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM %d %d %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM %d %d %g %g %g %g %g %g\nSC 0 0 %g %g %g\n",
                nx, ny, -x, -y, z, x, -y, z, x, y, z,      // +z
                ny, nx, -x, -y, -z, -x, y, -z, x, y, -z,   // -z
                ny, nz, x, -y, -z, x, y, -z, x, y, z,      // +x
                nz, ny, -x, -y, -z, -x, -y, z, -x, y, z,   // -x
                nz, nx, -x, y, -z, -x, y, z, x, y, z,      // +y
                nx, nz, -x, -y, -z, x, -y, -z, x, -y, z);  // -y
  return b;
}

// Flat closed box s x s x t centred at (0, 0, zc): 5 x 5 patches on the top
// and bottom faces (a patch centre at the middle of each), 5 x 2 on the
// sides.
std::string flat_box(double s, double t, double zc) {
  const double h = s / 2, b = zc - t / 2, u = zc + t / 2;
  char o[1500];
  std::snprintf(o, sizeof o,
                "SM 5 5 %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM 5 5 %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM 5 2 %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM 2 5 %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM 2 5 %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM 5 2 %g %g %g %g %g %g\nSC 0 0 %g %g %g\n",
                -h, -h, u, h, -h, u, h, h, u,  //
                -h, -h, b, -h, h, b, h, h, b,  //
                h, -h, b, h, h, b, h, h, u,    //
                -h, -h, b, -h, -h, u, -h, h, u, //
                -h, h, b, -h, h, u, h, h, u,   //
                -h, -h, b, h, -h, b, h, -h, u);
  return o;
}

double largest(std::span<const complex> v) {
  double m = 0;
  for (const complex c : v) m = std::max(m, double(std::abs(c)));
  return m;
}
std::span<const complex> all_currents(const DeckRun& d) {
  return std::span<const complex>(d.s->sol->currents).first(std::size_t(d.s->geo->n_seg + 3 * d.s->geo->n_patch));
}
// Largest difference of two solutions of the same structure, relative to
// the largest current (segments and patch components alike).
double solution_difference(const DeckRun& a, const DeckRun& b) {
  const std::span<const complex> x = all_currents(a), y = all_currents(b);
  EXPECT_EQ(x.size(), y.size());
  double d = 0;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) d = std::max(d, double(std::abs(x[i] - y[i])));
  return d / largest(y);
}

// Patch q of b at the centre of patch p of a (0 when there is none).
int same_patch(const StructureTables& a, int p, const StructureTables& b) {
  const PatchData pa = get_patch(a, p);
  for (int q = 1; q <= b.n_patch; ++q) {
    const PatchData pb = get_patch(b, q);
    if (std::abs(pa.x - pb.x) + std::abs(pa.y - pb.y) + std::abs(pa.z - pb.z) < 1e-5f) return q;
  }
  return 0;
}
int same_segment(const StructureTables& a, int i, const StructureTables& b) {
  for (int m = 1; m <= b.n_seg; ++m)
    if (std::abs(a.seg_x[i] - b.seg_x[m]) + std::abs(a.seg_y[i] - b.seg_y[m]) + std::abs(a.seg_z[i] - b.seg_z[m]) <
        1e-5f)
      return m;
  return 0;
}
// Largest difference of the currents of two builds of one structure whose
// segments and patches are numbered differently, matched by their centres.
double matched_difference(const DeckRun& a, const DeckRun& b) {
  const StructureTables &ga = *a.s->geo, &gb = *b.s->geo;
  EXPECT_EQ(ga.n_seg, gb.n_seg);
  EXPECT_EQ(ga.n_patch, gb.n_patch);
  double d = 0;
  for (int p = 1; p <= ga.n_patch; ++p) {
    const int q = same_patch(ga, p, gb);
    EXPECT_NE(q, 0) << "patch " << p;
    if (q == 0) return 1;
    for (int k = 0; k < 3; ++k)
      d = std::max(d, double(std::abs(a.s->sol->currents[std::size_t(ga.n_seg + 3 * (p - 1) + k)] -
                                      b.s->sol->currents[std::size_t(gb.n_seg + 3 * (q - 1) + k)])));
  }
  for (int i = 1; i <= ga.n_seg; ++i) {
    const int m = same_segment(ga, i, gb);
    EXPECT_NE(m, 0) << "segment " << i;
    if (m == 0) return 1;
    d = std::max(d, double(std::abs(a.s->sol->currents[std::size_t(i - 1)] - b.s->sol->currents[std::size_t(m - 1)])));
  }
  return d / largest(all_currents(b));
}

// Bistatic scattering of a sphere of 216 patches (a cube of 6 x 6 cells per
// face projected onto the sphere): both polarisations, in magnitude and
// phase, in every direction, for a wave along the axis and an oblique,
// slanted one. The errors stay within those of the patch size (measured
// 3e-4, 1.3e-3 and 9.5e-3 of the amplitude at ka 0.5, 1 and 2).
TEST(PatchSphereScattering, BistaticAmplitudesFollowTheMieSeries) {
  struct Case {
    double ka, tol;
  };
  struct Incidence {
    double theta, phi, eta;
  };
  for (const Case c : {Case{0.5, 1e-3}, Case{1.0, 4e-3}, Case{2.0, 0.025}}) {
    for (const Incidence in : {Incidence{0, 0, 0}, Incidence{50, 30, 30}}) {
      SCOPED_TRACE(::testing::Message() << "ka " << c.ka << " incidence " << in.theta);
      const DeckRun d("CE\n" + cubed_sphere(c.ka / (2 * pi), 6) + "GE\n" + one_metre +
                      plane_wave(in.theta, in.phi, in.eta));
      const double ti = in.theta * pi / 180, pi_ = in.phi * pi / 180, et = in.eta * pi / 180;
      const V3 ki = -1.0 * direction(ti, pi_);  // propagation of the wave
      const V3 ei = std::cos(et) * theta_hat(ti, pi_) + std::sin(et) * phi_hat(pi_);
      const Amplitudes s0 = mie(c.ka, 0);
      const double scale = (std::abs(s0.s1) + std::abs(s0.s2)) / (2 * pi);
      for (int it = 0; it <= 12; ++it) {
        for (const double ps : {0.0, 1.0, 2.5, 4.0}) {
          const double ts = it * pi / 12;
          const V3 rs = direction(ts, ps);
          // the scattering plane and its perpendicular
          V3 perp = cross(ki, rs);
          if (dot(perp, perp) < 1e-12) perp = cross(ki, ei);
          perp = -1.0 * unit(perp);
          const V3 par_i = cross(ki, perp), par_s = cross(rs, perp);
          const Amplitudes m = mie(c.ka, std::acos(std::clamp(dot(ki, rs), -1.0, 1.0)));
          // exp(+j omega t), unit incident field: E r/lambda = conj(S) E_i / (2 pi j)
          const cd par = std::conj(m.s2) * dot(ei, par_i) / cd(0, 2 * pi);
          const cd per = std::conj(m.s1) * dot(ei, perp) / cd(0, 2 * pi);
          const Far f = far_field(d, ts, ps);
          EXPECT_LT(std::abs(along(f, ts, ps, par_s) - par) / scale, c.tol) << ts << " " << ps;
          EXPECT_LT(std::abs(along(f, ts, ps, perp) - per) / scale, c.tol) << ts << " " << ps;
        }
      }
    }
  }
}

// sigma / lambda^2 scattered into all directions, from the far field.
double scattered_width(const DeckRun& d) {
  const int nt = 90, np = 90;
  double s = 0;
  for (int it = 0; it < nt; ++it) {
    const double th = (it + 0.5) * pi / nt;
    for (int ip = 0; ip < np; ++ip) {
      const double ph = (ip + 0.5) * 2 * pi / np;
      const Far f = far_field(d, th, ph);
      s += (std::norm(f.th) + std::norm(f.ph)) * std::sin(th) * (pi / nt) * (2 * pi / np);
    }
  }
  return s;
}

// Optical theorem: the power a lossless closed body takes from the wave
// (the forward-scattered amplitude along the incident polarisation) is the
// power it scatters, for a sphere (also against the Mie extinction) and for
// boxes of patches 0.1 and 0.05 wavelength (measured within 3e-4, 2.2e-2
// and 8e-3).
TEST(PatchScattering, ExtinctionEqualsScatteredPower) {
  struct Body {
    const char* name;
    std::string cards;
    double tol;
  };
  const Body bodies[] = {{"sphere, ka = 1", cubed_sphere(1 / (2 * pi), 6), 2e-3},
                         {"box, 0.1 wavelength patches", box(0.4, 0.3, 0.2, 4, 3, 2), 0.04},
                         {"box, 0.05 wavelength patches", box(0.4, 0.3, 0.2, 8, 6, 4), 0.015}};
  struct Incidence {
    double theta, phi, eta;
  };
  const double mie_extinction = mie(1.0, 0).s2.real() / pi;
  for (const Body& b : bodies) {
    for (const Incidence in : {Incidence{0, 0, 0}, Incidence{50, 30, 30}, Incidence{110, 200, 80}}) {
      SCOPED_TRACE(::testing::Message() << b.name << ", incidence " << in.theta);
      const DeckRun d("CE\n" + b.cards + "GE\n" + one_metre + plane_wave(in.theta, in.phi, in.eta));
      const double ti = in.theta * pi / 180, pi_ = in.phi * pi / 180, et = in.eta * pi / 180;
      const V3 ki = -1.0 * direction(ti, pi_);
      const V3 ei = std::cos(et) * theta_hat(ti, pi_) + std::sin(et) * phi_hat(pi_);
      const double tf = std::acos(ki.z), pf = std::atan2(ki.y, ki.x);
      // sigma_ext / lambda^2 = Re S(0) / pi, S(0) = conj(2 pi j E_forward . e_i)
      const double extinction = (cd(0, 2 * pi) * along(far_field(d, tf, pf), tf, pf, ei)).real() / pi;
      EXPECT_NEAR(scattered_width(d), extinction, b.tol * extinction);
      if (b.name[0] == 's') {
        EXPECT_NEAR(extinction, mie_extinction, 2e-3 * mie_extinction);
      }
    }
  }
}

// Reciprocity of bistatic scattering by a box with a slanted wire beside
// it: the field seen in direction B along polarisation q for a wave from
// direction A polarised along p equals the field seen in A along p for a
// wave from B along q. The magnetic-field equations of the surface make
// the matrix unsymmetric, so this holds to the patch size (measured within
// 1e-2 of the largest amplitude with 0.05 wavelength patches).
TEST(PatchScattering, BistaticAmplitudesAreReciprocal) {
  const std::string geometry = "CE\n" + box(0.4, 0.3, 0.2, 8, 6, 4) + "GW 1 5 .25 .1 -.2 .3 -.2 .25 .002\nGE\n";
  struct Dir {
    double theta, phi;
  };
  const Dir dirs[] = {{30, 10}, {75, 140}, {130, 250}, {160, 40}};
  constexpr int n = 4;
  // amp[a][p][b][q]: wave from a polarised along p (0 theta-hat, 1 phi-hat),
  // seen in b along q
  cd amp[n][2][n][2];
  double scale = 0;
  for (int a = 0; a < n; ++a)
    for (int p = 0; p < 2; ++p) {
      const DeckRun d(geometry + one_metre + plane_wave(dirs[a].theta, dirs[a].phi, 90.0 * p));
      for (int b = 0; b < n; ++b) {
        const Far f = far_field(d, dirs[b].theta * pi / 180, dirs[b].phi * pi / 180);
        amp[a][p][b][0] = f.th;
        amp[a][p][b][1] = f.ph;
        scale = std::max(scale, std::abs(f.th) + std::abs(f.ph));
      }
    }
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q)
          EXPECT_LT(std::abs(amp[a][p][b][q] - amp[b][q][a][p]), 0.03 * scale) << a << p << " " << b << q;
}

// The same over grounds: a box raised 0.2 wavelength over the ground with
// the wire beside it, lit and seen above the ground, over a perfect, a
// lossy and a lossless dielectric ground (reflection coefficients). The
// reflected wave of the excitation, the ground images of the kernels and
// the reflected far field must agree in their sign conventions for this to
// hold (measured within 7e-3).
TEST(PatchScattering, BistaticAmplitudesOverGroundAreReciprocal) {
  struct Dir {
    double theta, phi;
  };
  const Dir dirs[] = {{30, 10}, {75, 140}, {50, 250}, {85, 40}};
  constexpr int n = 4;
  for (const char* ground : {"GN 1\n", "GN 0 0 0 0 10. 0.01\n", "GN 0 0 0 0 4. 0.\n"}) {
    SCOPED_TRACE(ground);
    const std::string geometry = "CE\n" + box(0.4, 0.3, 0.2, 8, 6, 4) +
                                 "GM 0 0 0. 0. 0. 0. 0. .3\nGW 1 5 .25 .1 .1 .3 -.2 .55 .002\nGE\n" + ground;
    cd amp[n][2][n][2];
    double scale = 0;
    for (int a = 0; a < n; ++a)
      for (int p = 0; p < 2; ++p) {
        const DeckRun d(geometry + one_metre + plane_wave(dirs[a].theta, dirs[a].phi, 90.0 * p));
        const Session& s = *d.s;
        ASSERT_EQ(s.run.ground_kind, 2);
        const FarFieldSource src{*s.geo, *s.cur,
                                 std::span<const complex>(s.sol->currents)
                                     .subspan(std::size_t(s.geo->n_seg), 3 * std::size_t(s.geo->n_patch)),
                                 far_field_ground(s.kernel.ground, pending_pattern_request(s.run, s.seq), s.seq.wavelength)};
        for (int b = 0; b < n; ++b) {
          complex eth, eph;
          ffld(src, real(dirs[b].theta * pi / 180), real(dirs[b].phi * pi / 180), eth, eph);
          amp[a][p][b][0] = cd(eth);
          amp[a][p][b][1] = cd(eph);
          scale = std::max(scale, std::abs(cd(eth)) + std::abs(cd(eph)));
        }
      }
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        for (int p = 0; p < 2; ++p)
          for (int q = 0; q < 2; ++q)
            EXPECT_LT(std::abs(amp[a][p][b][q] - amp[b][q][a][p]), 0.02 * scale) << a << p << " " << b << q;
  }
}

// Image theory for wires joined to a closed box over a perfect ground: the
// box with a fed monopole on its top face, and the box with a fed wire from
// the ground up to its bottom face, carry the currents of the box pair in
// free space (the images explicit, wires joined to the surface at end 1 and
// at end 2) fed alike in both halves.
TEST(PatchBox, WiresOnABoxOverPerfectGroundAreTheImagePair) {
  struct Case {
    const char* name;
    std::string wire_over_ground, wires_of_pair, sources_of_pair;
    int seg_of_pair[4];  // segment of the pair at each segment over the ground
  };
  const Case cases[] = {
      {"monopole on the top face", "GW 1 4 0 0 .25 0 0 .45 .002\n",
       "GW 1 4 0 0 .25 0 0 .45 .002\nGW 2 4 0 0 -.45 0 0 -.25 .002\n", "EX 0 1 1 0 1.\nEX 0 2 4 0 1.\n",
       {1, 2, 3, 4}},
      {"wire from the ground to the bottom face", "GW 1 4 0 0 0 0 0 .15 .002\n", "GW 1 8 0 0 -.15 0 0 .15 .002\n",
       "EX 0 1 4 0 1.\nEX 0 1 5 0 1.\n", {5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeckRun ground("CE\n" + c.wire_over_ground + flat_box(0.4, 0.1, 0.2) + "GE 1\nGN 1\n" + one_metre +
                         "EX 0 1 1 0 1.\nXQ\nEN\n");
    const DeckRun pair("CE\n" + c.wires_of_pair + flat_box(0.4, 0.1, 0.2) + flat_box(0.4, 0.1, -0.2) + "GE\n" +
                       one_metre + c.sources_of_pair + "XQ\nEN\n");
    const StructureTables &g = *ground.s->geo, &p = *pair.s->geo;
    ASSERT_EQ(p.n_patch, 2 * g.n_patch);
    // every wire end at the box is joined to it
    for (int i = 1; i <= p.n_seg; ++i) {
      const double z1 = p.seg_z[i] - 0.5 * p.seg_length[i] * p.seg_dir_z[i];
      const double z2 = p.seg_z[i] + 0.5 * p.seg_length[i] * p.seg_dir_z[i];
      EXPECT_EQ(std::abs(std::abs(z1) - 0.25) < 1e-6 || std::abs(std::abs(z1) - 0.15) < 1e-6, p.conn_end1[i] > 10000)
          << i;
      EXPECT_EQ(std::abs(std::abs(z2) - 0.25) < 1e-6 || std::abs(std::abs(z2) - 0.15) < 1e-6, p.conn_end2[i] > 10000)
          << i;
    }
    const double jmax = largest(all_currents(ground));
    for (int i = 1; i <= g.n_seg; ++i)
      EXPECT_LT(std::abs(ground.current(i) - pair.current(c.seg_of_pair[i - 1])), 1e-4 * std::abs(ground.current(1)))
          << i;
    for (int q = 1; q <= g.n_patch; ++q) {
      const int r = same_patch(g, q, p);
      ASSERT_NE(r, 0) << q;
      for (int k = 0; k < 3; ++k)
        EXPECT_LT(std::abs(ground.s->sol->currents[std::size_t(g.n_seg + 3 * (q - 1) + k)] -
                           pair.s->sol->currents[std::size_t(p.n_seg + 3 * (r - 1) + k)]),
                  1e-4 * jmax)
            << q << " " << k;
    }
  }
}

using testing::ScopedEnv;

// Wire and patch structures with the matrix on scratch files solve as in
// core: plain blocks (case 3), and the symmetric modes of a rotated cell
// with its wire joined to the surface, in core (case 4) and partitioned
// (case 5); for a voltage source and a plane wave.
TEST(PatchBox, MatrixOnFilesGivesTheInCoreSolution) {
  const std::string quarter =
      "GW 1 3 .225 .225 0. .225 .225 .2 .001\nSM 2 2 0. 0. 0. .3 0. 0.\nSC 0 0 .3 .3 0.\n"
      "SM 2 2 0. 0. -.3 0. .3 -.3\nSC 0 0 .3 .3 -.3\nSM 2 2 .3 0. -.3 .3 .3 -.3\nSC 0 0 .3 .3 0.\n"
      "SM 2 2 0. .3 -.3 0. .3 0.\nSC 0 0 .3 .3 0.\nGR 1 4\n";
  const std::string monopole = flat_box(0.4, 0.1, 0.2) + "GW 1 4 0 0 .25 0 0 .45 .002\n";
  struct Case {
    const char* name;
    std::string geometry;
    int core_case, file_case;
    double area_per_neq2;  // storage area for the file run, times NEQ^2
  };
  const Case cases[] = {{"plain, three blocks", monopole, 1, 3, 1.0 / 3},
                        {"plain, narrow blocks", monopole, 1, 3, 0.03},
                        {"rotated cells, modes in core", quarter, 2, 4, 1.0 / 9},
                        {"rotated cells, partitioned", quarter, 2, 5, 0.025}};
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kel-patch-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    for (const char* ex : {"EX 0 1 1 0 1.\n", "EX 1 1 1 0 30. 40. 20.\n"}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << ex);
      const std::string deck = "CE\n" + c.geometry + "GE\n" + one_metre + ex + "XQ\nEN\n";
      const DeckRun core(deck);
      ASSERT_EQ(core.s->storage.matrix_case, c.core_case);
      const int neq = core.s->geo->NEQ();
      ScopedEnv tmp("TMPDIR", dir.string());
      ScopedEnv area("KELVANE_CORE_ELEMENTS", std::to_string(int(c.area_per_neq2 * neq * neq)));
      const DeckRun file(deck);
      ASSERT_EQ(file.s->storage.matrix_case, c.file_case);
      EXPECT_LT(solution_difference(file, core), 1e-5);
    }
  }
  std::filesystem::remove_all(dir);
}

// Patches made by copies and symmetric cells carry the currents of the
// structure built out: a face turned about a horizontal axis into three
// more (the tangents gain z components; the wire joins a turned patch), and
// a quarter with its wire reflected in two planes (mirrored patches, the
// wire joined to a mirrored patch in three of the cells) against the
// quarter turned into the others.
TEST(PatchBox, CopiesAndSymmetricCellsGiveTheCurrentsOfTheBuiltStructure) {
  const std::string y_faces =
      "SM 5 5 -.2 .2 -.2 -.2 .2 .2\nSC 0 0 .2 .2 .2\nSM 5 5 -.2 -.2 -.2 .2 -.2 -.2\nSC 0 0 .2 -.2 .2\n";
  const std::string wire = "GW 1 4 0 0 .2 .05 .03 .4 .002\n";
  const std::string quarter =
      "GW 1 3 .225 .225 0. .225 .225 .2 .001\nSM 2 2 0. 0. 0. .3 0. 0.\nSC 0 0 .3 .3 0.\n"
      "SM 2 2 0. 0. -.3 0. .3 -.3\nSC 0 0 .3 .3 -.3\nSM 2 2 .3 0. -.3 .3 .3 -.3\nSC 0 0 .3 .3 0.\n"
      "SM 2 2 0. .3 -.3 0. .3 0.\nSC 0 0 .3 .3 0.\n";
  struct Case {
    const char* name;
    std::string made, built;
  };
  const Case cases[] = {
      {"faces turned about y",
       "SM 5 5 .2 -.2 -.2 .2 .2 -.2\nSC 0 0 .2 .2 .2\nGM 0 3 0. 90. 0. 0. 0. 0.\n" + y_faces + wire,
       "SM 5 5 -.2 -.2 .2 .2 -.2 .2\nSC 0 0 .2 .2 .2\nSM 5 5 -.2 -.2 -.2 -.2 .2 -.2\nSC 0 0 .2 .2 -.2\n"
       "SM 5 5 .2 -.2 -.2 .2 .2 -.2\nSC 0 0 .2 .2 .2\nSM 5 5 -.2 -.2 -.2 -.2 -.2 .2\nSC 0 0 -.2 .2 .2\n" +
           y_faces + wire},
      {"quarter reflected in x and y", quarter + "GX 1 110\n", quarter + "GM 1 3 0. 0. 90.\n"},
  };
  for (const Case& c : cases) {
    for (const char* ex : {"EX 0 1 1 0 1.\n", "EX 1 1 1 0 30. 40. 20.\n"}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << ex);
      const DeckRun made("CE\n" + c.made + "GE\n" + one_metre + ex + "XQ\nEN\n");
      const DeckRun built("CE\n" + c.built + "GE\n" + one_metre + ex + "XQ\nEN\n");
      ASSERT_GT(made.s->geo->conn_end1[1], 10000);
      EXPECT_LT(matched_difference(made, built), 2e-5);
    }
  }
}

// A current element far away lights the structure with the plane wave of
// its far field: the currents it drives on the wires and the patches are
// those of the plane wave times the element's field at the origin (to the
// curvature and the 1/r fall of its wave over the structure, 7e-4 at 300
// wavelengths).
TEST(PatchBox, DistantCurrentElementDrivesThePlaneWaveCurrents) {
  const std::string geometry = "CE\n" + flat_box(0.4, 0.1, 0.2) + "GW 1 4 0 0 .25 .1 0 .45 .002\nGE\n" + one_metre;
  const double r = 300, th = 60, ph = 30;
  const V3 at = r * direction(th * pi / 180, ph * pi / 180);
  // element of moment 1 A m, elevation -30 and azimuth 30 degrees
  char card[200];
  std::snprintf(card, sizeof card, "EX 4 0 0 0 %.6f %.6f %.6f -30. 30. 1.\nXQ\nEN\n", at.x, at.y, at.z);
  const DeckRun element(geometry + card), wave(geometry + plane_wave(th, ph, 0));
  // its far field at the origin along theta-hat: j eta k I l / (4 pi r) exp(-jkr) times the
  // component of the element along -theta-hat
  const V3 d = direction((90 + 30) * pi / 180, 30 * pi / 180);
  const cd factor = cd(0, 376.73 * 2 * pi / (4 * pi * r)) * std::exp(cd(0, -2 * pi * r)) *
                    -dot(d, theta_hat(th * pi / 180, ph * pi / 180));
  const std::span<const complex> e = all_currents(element), w = all_currents(wave);
  const double scale = largest(w);
  for (std::size_t i = 0; i < w.size(); ++i)
    EXPECT_LT(std::abs(cd(e[i]) - factor * cd(w[i])), 2e-3 * std::abs(factor) * scale) << i;
}

// A frequency sweep rescales the patches (and the divided patch of the
// wire's end) from the metre copies: its last frequency solves as that
// frequency alone.
TEST(PatchBox, SweepSolvesEachFrequencyAsAlone) {
  const std::string geometry = "CE\n" + flat_box(0.4, 0.1, 0.2) + "GW 1 4 0 0 .25 .1 0 .45 .002\nGE\n";
  const DeckRun sweep(geometry + "FR 0 3 0 0 200. 50.\nEX 0 1 1 0 1.\nXQ\nEN\n");
  const DeckRun alone(geometry + "FR 0 1 0 0 300.\nEX 0 1 1 0 1.\nXQ\nEN\n");
  EXPECT_EQ(solution_difference(sweep, alone), 0.0);
}

}  // namespace
}  // namespace kel
