// Near fields: the kernels summed over known currents against the fields
// of a current element and the Biot-Savart integral, the far-field limit,
// the perfect ground, and the NEAR ... FIELDS tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/format.hpp"
#include "shared/plot_file.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/fields/near_field.hpp"
#include "solver/matrix/hsfld.hpp"
#include "tests/fields/fields_fixture.hpp"

namespace kel {
namespace {

using test::dpi;
using cd = std::complex<double>;
using V3 = std::array<cd, 3>;

// Fields of a current element of moment m (amperes per wavelength times
// wavelengths) along unit vector u at the origin, at point p (wavelengths):
// E in volts per metre and H in amperes per metre.
void element_fields(double m, const double u[3], const double p[3], V3& e, V3& h) {
  const double k = 2 * dpi, eta = test::eta0;
  const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  const double n[3] = {p[0] / r, p[1] / r, p[2] / r};
  const double ct = u[0] * n[0] + u[1] * n[1] + u[2] * n[2];
  const cd jkr(0, k * r);
  const cd g = std::exp(-jkr);
  // E = eta m/(4 pi) e^{-jkr} [ (u - (u.n) n)(jk/r + 1/r^2 + 1/(jk r^3)) ... ] in the
  // standard split into the radial and transverse parts.
  const cd er = eta * m * ct / (2 * dpi * r * r) * (1.0 + 1.0 / jkr) * g;
  const cd et = cd(0, eta * k * m / (4 * dpi * r)) * (1.0 + 1.0 / jkr + 1.0 / (jkr * jkr)) * g;
  const cd hp = cd(0, k * m / (4 * dpi * r)) * (1.0 + 1.0 / jkr) * g;
  // transverse unit direction of u: -(u - ct n) is the theta direction
  // magnitude sin(theta); E_theta theta_hat = -et (u - ct n).
  for (int i = 0; i < 3; ++i) e[std::size_t(i)] = er * n[i] - et * (u[i] - ct * n[i]);
  const double c[3] = {u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2],
                       u[0] * n[1] - u[1] * n[0]};  // u x n = sin(theta) phi_hat
  for (int i = 0; i < 3; ++i) h[std::size_t(i)] = hp * c[i];
}

// Biot-Savart in double precision: H = 1/(4 pi) integral of I(s) (d x R)
// (1 + jkR) e^{-jkR} / R^3 ds over every segment.
V3 biot_savart(const StructureTables& g, const CurrentCoefficients& c, const double p[3]) {
  const double k = 2 * dpi;
  V3 h{};
  for (int i = 1; i <= g.n_seg; ++i) {
    const double L = g.seg_length[i];
    const int n = 4000;
    const double d[3] = {g.seg_dir_x[i], g.seg_dir_y[i], g.seg_dir_z[i]};
    for (int m = 0; m <= n; ++m) {
      const double s = -0.5 * L + L * m / n;
      const double w = ((m == 0 || m == n) ? 1 : (m % 2 ? 4 : 2)) * L / (3.0 * n);
      const cd cur = cd(c.cur_a[i]) + cd(c.cur_b[i]) * std::sin(k * s) +
                     cd(c.cur_c[i]) * std::cos(k * s);
      const double R[3] = {p[0] - (g.seg_x[i] + s * d[0]), p[1] - (g.seg_y[i] + s * d[1]),
                           p[2] - (g.seg_z[i] + s * d[2])};
      const double r = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
      const cd f = w * cur * (1.0 + cd(0, k * r)) * std::exp(cd(0, -k * r)) / (4 * dpi * r * r * r);
      h[0] += f * (d[1] * R[2] - d[2] * R[1]);
      h[1] += f * (d[2] * R[0] - d[0] * R[2]);
      h[2] += f * (d[0] * R[1] - d[1] * R[0]);
    }
  }
  return h;
}

double norm3(const V3& v) { return std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]); }
double diff3(const FieldVector& a, const V3& b) {
  return std::abs(cd(a[0]) - b[0]) + std::abs(cd(a[1]) - b[1]) + std::abs(cd(a[2]) - b[2]);
}

TEST(NearField, ShortElementMatchesTheCurrentElementField) {
  const double L = 0.005;
  const double u[3] = {0.6, 0.0, 0.8};
  auto r = test::element({0, 0, 0}, {u[0], u[1], u[2]}, L, complex(0.7f, -0.4f));
  const cd i0(0.7, -0.4);
  const double pts[][3] = {{2.0, 0.5, 0.3}, {-1.2, 2.2, -2.5}, {0.3, -0.2, 3.5}, {4.0, 1.0, 0.0}};
  // Integrated kernel (lumped distance far away) and the lumped element.
  for (real kh : {1.0e6f, 1.0f}) {
    KernelState ks;
    ks.far_approx_distance = kh;
    NearFieldSource src{*r.geo, *r.cur, {}, ks};
    for (const auto& p : pts) {
      V3 e, h;
      element_fields(L, u, p, e, h);
      for (auto& v : e) v *= i0;
      for (auto& v : h) v *= i0;
      const FieldVector ne = nefld(src, real(p[0]), real(p[1]), real(p[2]));
      const FieldVector nh = nhfld(src, real(p[0]), real(p[1]), real(p[2]));
      EXPECT_LT(diff3(ne, e), 1e-3 * norm3(e)) << p[0] << " " << p[1] << " " << p[2] << " " << kh;
      EXPECT_LT(diff3(nh, h), 1e-3 * norm3(h)) << p[0] << " " << p[1] << " " << p[2];
    }
  }
}

TEST(NearField, MagneticFieldAgainstBiotSavart) {
  // A tilted segment with all three current terms, at points off the axis,
  // close to the wire, and near the axis beyond its end.
  test::WireBuilder wb;
  wb.add({0.1, 0.0, -0.05}, {0.1, 0.06, 0.03}, 1e-4);
  test::Radiator r;
  r.geo = wb.build();
  r.cur->cur_a[1] = {0.3f, -0.2f};
  r.cur->cur_b[1] = {-0.5f, 0.4f};
  r.cur->cur_c[1] = {0.7f, 0.1f};
  KernelState ks;
  NearFieldSource src{*r.geo, *r.cur, {}, ks};
  const double c[3] = {0.1, 0.03, -0.01};
  const double d[3] = {0.0, 0.6, 0.8};
  const double axis_beyond = 0.05 + 0.2;  // from the centre, past end 2
  const double pts[][3] = {{0.5, 0.2, 0.4},
                           {0.12, 0.03, -0.01},
                           {-0.2, -0.3, 0.1},
                           {c[0] + 1e-4, c[1] + axis_beyond * d[1], c[2] + axis_beyond * d[2]}};
  for (const auto& p : pts) {
    const V3 h = biot_savart(*r.geo, *r.cur, p);
    const FieldVector nh = nhfld(src, real(p[0]), real(p[1]), real(p[2]));
    EXPECT_LT(diff3(nh, h), 2e-4 * norm3(h)) << p[0] << " " << p[1] << " " << p[2];
  }
}

TEST(NearField, ApproachesTheFarFieldAtLargeDistance) {
  // Half-wave dipole along x at z = 0.3: E ~ ffld exp(-jkr)/r, H ~ n x E / eta.
  test::WireBuilder wb;
  wb.wire({-0.25, 0, 0.3}, {0.25, 0, 0.3}, 11, 1e-3);
  test::Radiator r;
  r.geo = wb.build();
  for (int i = 1; i <= 11; ++i) {
    const double xc = r.geo->seg_x[i];
    // cos(k x): a = 0, b = -sin(k xc), c = cos(k xc)
    r.cur->cur_b[i] = float(-std::sin(2 * dpi * xc));
    r.cur->cur_c[i] = float(std::cos(2 * dpi * xc));
  }
  KernelState ks;
  NearFieldSource src{*r.geo, *r.cur, {}, ks};
  const FarFieldSource far{*r.geo, *r.cur, {}, {}};
  const double R = 300.0;
  const double dirs[][2] = {{0.6, 0.4}, {1.2, 2.0}, {2.3, -0.8}};
  for (const auto& dir : dirs) {
    const double th = dir[0], ph = dir[1];
    const double n[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
    complex eth, eph;
    ffld(far, real(th), real(ph), eth, eph);
    const double tv[3] = {std::cos(th) * std::cos(ph), std::cos(th) * std::sin(ph), -std::sin(th)};
    const double pv[3] = {-std::sin(ph), std::cos(ph), 0};
    const cd f = std::exp(cd(0, -2 * dpi * R)) / R;
    V3 e, h;
    for (int i = 0; i < 3; ++i) e[std::size_t(i)] = (cd(eth) * tv[i] + cd(eph) * pv[i]) * f;
    h[0] = (n[1] * e[2] - n[2] * e[1]) / test::eta0;
    h[1] = (n[2] * e[0] - n[0] * e[2]) / test::eta0;
    h[2] = (n[0] * e[1] - n[1] * e[0]) / test::eta0;
    const FieldVector ne = nefld(src, real(R * n[0]), real(R * n[1]), real(R * n[2]));
    const FieldVector nh = nhfld(src, real(R * n[0]), real(R * n[1]), real(R * n[2]));
    EXPECT_LT(diff3(ne, e), 5e-3 * norm3(e)) << th << " " << ph;
    EXPECT_LT(diff3(nh, h), 5e-3 * norm3(h)) << th << " " << ph;
  }
}

TEST(NearField, PerfectGroundShortsTheTangentialElectricField) {
  auto r = test::element({0.05, -0.02, 0.2}, {0.6, 0.0, 0.8}, 0.05, complex(1.0f, 0.3f));
  KernelState ks;
  ks.ground.kind = 2;
  ks.ground.model = 1;
  NearFieldSource src{*r.geo, *r.cur, {}, ks};
  const double pts[][2] = {{0.3, 0.1}, {-0.4, 0.25}, {1.5, -2.0}};
  for (const auto& p : pts) {
    const FieldVector e = nefld(src, real(p[0]), real(p[1]), 0.0f);
    const FieldVector h = nhfld(src, real(p[0]), real(p[1]), 0.0f);
    EXPECT_LT(std::abs(e[0]) + std::abs(e[1]), 1e-4 * std::abs(e[2]));
    EXPECT_LT(std::abs(h[2]), 1e-4 * (std::abs(h[0]) + std::abs(h[1])));
  }
}

TEST(NearField, MagneticFieldOverPerfectGroundIsThatOfTheImagePair) {
  // Image of a current over a perfect conductor: mirrored position,
  // horizontal components reversed, vertical kept.
  test::WireBuilder wb;
  wb.add({0.1, 0.0, 0.15}, {0.14, 0.05, 0.22}, 1e-4);
  wb.add({0.1, 0.0, -0.15}, {0.14, 0.05, -0.22}, 1e-4);
  test::Radiator both;
  both.geo = wb.build();
  both.cur->cur_a[1] = {0.3f, -0.2f};
  both.cur->cur_b[1] = {-0.5f, 0.4f};
  both.cur->cur_c[1] = {0.7f, 0.1f};
  // direction of the image segment is (dx, dy, -dz): current -I along it.
  both.cur->cur_a[2] = -both.cur->cur_a[1];
  both.cur->cur_b[2] = -both.cur->cur_b[1];
  both.cur->cur_c[2] = -both.cur->cur_c[1];
  test::Radiator one;
  one.geo = std::make_unique<StructureTables>(*both.geo);
  one.geo->n_seg = 1;
  *one.cur = *both.cur;
  KernelState ks;
  ks.ground.kind = 2;
  ks.ground.model = 1;
  NearFieldSource src{*one.geo, *one.cur, {}, ks};
  const double pts[][3] = {{0.4, 0.3, 0.2}, {-0.3, 0.1, 0.05}, {0.2, -0.2, 0.0}};
  for (const auto& p : pts) {
    const V3 h = biot_savart(*both.geo, *both.cur, p);
    const FieldVector nh = nhfld(src, real(p[0]), real(p[1]), real(p[2]));
    EXPECT_LT(diff3(nh, h), 2e-4 * norm3(h)) << p[0] << " " << p[1] << " " << p[2];
  }
}

TEST(NearField, LossyGroundAndDenseScreenApproachThePerfectGround) {
  auto r = test::element({0.05, -0.02, 0.2}, {0.6, 0.0, 0.8}, 0.05, complex(1.0f, 0.3f));
  KernelState perfect;
  perfect.ground.kind = 2;
  perfect.ground.model = 1;
  KernelState lossy;
  lossy.ground.kind = 2;
  lossy.ground.model = 0;
  lossy.ground.impedance_ratio = complex(1, 0) / std::sqrt(complex(10.0f, -59.96f * 1e5f));
  KernelState screen;  // poor ground under a screen of many wires
  screen.ground.kind = 2;
  screen.ground.model = 0;
  screen.ground.impedance_ratio = complex(1, 0) / std::sqrt(complex(4.0f, -1.0f));
  screen.ground.radial_wire_count = 100000;
  screen.ground.screen_length_wl = 100.0f;
  screen.ground.screen_radius_sum_wl = 1e-6f * 100000;
  screen.ground.screen_factor = complex(0, 2367.067f) / 100000.0f;
  NearFieldSource sp{*r.geo, *r.cur, {}, perfect};
  const double pts[][3] = {{0.4, 0.3, 0.2}, {-0.3, 0.1, 0.05}, {1.2, -0.7, 0.4}};
  for (KernelState* ks : {&lossy, &screen}) {
    NearFieldSource s{*r.geo, *r.cur, {}, *ks};
    for (const auto& p : pts) {
      const FieldVector hp = nhfld(sp, real(p[0]), real(p[1]), real(p[2]));
      const FieldVector h = nhfld(s, real(p[0]), real(p[1]), real(p[2]));
      const V3 ref{hp[0], hp[1], hp[2]};
      EXPECT_LT(diff3(h, ref), 1e-2 * norm3(ref)) << (ks == &lossy ? "lossy" : "screen");
    }
  }
  // Without the screen the poor ground is far from perfect.
  screen.ground.radial_wire_count = 0;
  NearFieldSource s{*r.geo, *r.cur, {}, screen};
  const FieldVector hp = nhfld(sp, 0.4f, 0.3f, 0.2f);
  const FieldVector h = nhfld(s, 0.4f, 0.3f, 0.2f);
  const V3 ref{hp[0], hp[1], hp[2]};
  EXPECT_GT(diff3(h, ref), 0.05 * norm3(ref));
}

TEST(NearField, PointInsideAWireUsesItsRadius) {
  // On the axis of a two-segment wire, at a centre and at the junction: the
  // observation radius keeps the fields finite.
  test::WireBuilder wb;
  wb.wire({0, 0, -0.05}, {0, 0, 0.05}, 2, 1e-3);
  test::Radiator r;
  r.geo = wb.build();
  r.cur->cur_a[1] = 1.0f;
  r.cur->cur_a[2] = 1.0f;
  KernelState ks;
  NearFieldSource src{*r.geo, *r.cur, {}, ks};
  for (real z : {-0.025f, 0.0f, 0.025f}) {
    const FieldVector e = nefld(src, 0, 0, z);
    const FieldVector h = nhfld(src, 0, 0, z);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(e[k].real()) && std::isfinite(e[k].imag()));
      EXPECT_TRUE(std::isfinite(h[k].real()) && std::isfinite(h[k].imag()));
    }
    // On the axis the radial direction is undefined: no azimuthal field.
    EXPECT_EQ(std::abs(h[0]) + std::abs(h[1]) + std::abs(h[2]), 0.0);
  }
  // Just inside the 0.9 b^2 bound the point takes the wire radius (radial
  // distance sqrt(r^2 + b^2), about half the field); just outside it the
  // field is that of a line current, about I/(2 pi r).
  const real b = 1e-3f;
  const real r_in = 0.99f * std::sqrt(0.9f) * b, r_out = 1.01f * std::sqrt(0.9f) * b;
  auto hmag = [&](real rr) {
    const FieldVector h = nhfld(src, rr, 0, 0.02f);
    return std::abs(h[0]) + std::abs(h[1]) + std::abs(h[2]);
  };
  EXPECT_NEAR(hmag(r_out), 1.0 / (2 * dpi * r_out), 0.02 / (2 * dpi * r_out));
  EXPECT_NEAR(hmag(r_in), r_in / (2 * dpi * (r_in * r_in + b * b)), 0.02 / (2 * dpi * r_in));
}

// NE card in rectangular coordinates: header lines and one point.
TEST(NearFieldReport, ElectricHeaderAndLineGolden) {
  auto r = test::element({0, 0, 0}, {0, 0, 1}, 0.01, complex(1, 0));
  test::NearRun run;
  run.ne.near_request = 0;
  run.ne.near_kind = 0;
  run.ne.near_counts = {2, 1, 1};
  run.ne.near_start = {1.5f, -0.25f, 0.5f};
  run.ne.near_step = {0.5f, 0, 0};
  KernelState ks;
  Report rep;
  PlotFile plot("/dev/null");
  nfpat(*r.geo, *r.cur, {}, run.ne, run.pl, ks, 2.0f, rep, plot);
  auto sp = [](int n) { return std::string(std::size_t(n), ' '); };
  const auto lines = test::lines_of(rep.text());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], sp(35) + "- - - NEAR ELECTRIC FIELDS - - -");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], sp(12) + "- LOCATION  -" + sp(21) + "-  EX  -" + sp(15) + "-  EY  -" + sp(15) +
                          "-  EZ  -");
  EXPECT_EQ(lines[6], sp(8) + "X" + sp(10) + "Y" + sp(10) + "Z" + sp(10) + "MAGNITUDE" + sp(3) +
                          "PHASE" + sp(6) + "MAGNITUDE" + sp(3) + "PHASE" + sp(6) + "MAGNITUDE" +
                          sp(3) + "PHASE");
  EXPECT_EQ(lines[7], sp(6) + "METERS" + sp(5) + "METERS" + sp(5) + "METERS" + sp(8) + "VOLTS/M" +
                          sp(3) + "DEGREES" + sp(6) + "VOLTS/M" + sp(3) + "DEGREES" + sp(6) +
                          "VOLTS/M" + sp(3) + "DEGREES");
  // Point lines: 2X, 3(2X, F9.4), 1X, 3(3X, 1P, E11.4, 2X, 0P, F7.2).
  KernelState ks2;
  NearFieldSource src{*r.geo, *r.cur, {}, ks2};
  for (int k = 0; k < 2; ++k) {
    const real x = 1.5f + 0.5f * real(k);
    const FieldVector e = nefld(src, x / 2.0f, -0.125f, 0.25f);
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "  %s%9.4f%s%9.4f%s%9.4f %s%11.4E%s%7.2f%s%11.4E%s%7.2f%s%11.4E%s%7.2f", "  ",
                  double(x), "  ", -0.25, "  ", 0.5, "   ", double(std::abs(e[0])), "  ",
                  double(cang(e[0])), "   ", double(std::abs(e[1])), "  ", double(cang(e[1])),
                  "   ", double(std::abs(e[2])), "  ", double(cang(e[2])));
    EXPECT_EQ(lines[8 + std::size_t(k)], buf);
  }
}

TEST(NearFieldReport, MagneticHeaderSphericalGridAndPlotRecords) {
  auto r = test::element({0.3, 0, 0}, {0, 0, 1}, 0.01, complex(1, 0));
  test::NearRun run;
  run.ne.near_request = 1;  // r, phi, theta
  run.ne.near_kind = 1;
  run.ne.near_counts = {1, 2, 2};
  run.ne.near_start = {0.0f, 0.0f, 10.0f};
  run.ne.near_step = {1.0f, 90.0f, 80.0f};
  run.pl.plot_kind = 2;
  run.pl.plot_opt2 = 2;
  run.pl.plot_opt3 = 4;
  run.pl.plot_opt4 = 3;
  KernelState ks;
  Report rep;
  const std::string path = ::testing::TempDir() + "kel_near_plot.dat";
  {
    PlotFile plot(path);
    nfpat(*r.geo, *r.cur, {}, run.ne, run.pl, ks, 1.0f, rep, plot);
  }
  auto sp = [](int n) { return std::string(std::size_t(n), ' '); };
  const auto lines = test::lines_of(rep.text());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[3], sp(35) + "- - - NEAR MAGNETIC FIELDS - - -");
  EXPECT_EQ(lines[5], sp(12) + "- LOCATION  -" + sp(21) + "-  HX  -" + sp(15) + "-  HY  -" + sp(15) +
                          "-  HZ  -");
  EXPECT_EQ(lines[7], sp(6) + "METERS" + sp(5) + "METERS" + sp(5) + "METERS" + sp(9) + "AMPS/M" +
                          sp(3) + "DEGREES" + sp(7) + "AMPS/M" + sp(3) + "DEGREES" + sp(7) +
                          "AMPS/M" + sp(3) + "DEGREES");
  // r = 0: every point is the origin.
  for (std::size_t k = 8; k < 12; ++k)
    EXPECT_EQ(lines[k].substr(0, 35), "       0.0000     0.0000     0.0000") << lines[k];
  std::ifstream in(path);
  std::string l;
  int count = 0;
  while (std::getline(in, l)) {
    std::istringstream s(l);
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    EXPECT_EQ(v.size(), 7u);
    ++count;
  }
  EXPECT_EQ(count, 4);
  std::remove(path.c_str());
}

// Plot records of one Cartesian point for every record form (magnitude and
// phase, real and imaginary part), component (x, y, z, all) and abscissa
// (x, y, z), against the field at the point; no record for other forms.
TEST(NearFieldReport, PlotRecordsHoldTheChosenComponentsAndAbscissa) {
  auto r = test::element({0.3, 0, 0}, {0, 1, 1}, 0.01, complex(1, 0.5f));
  const real pt[3] = {0.5f, 0.25f, -0.125f};
  KernelState ks;
  NearFieldSource src{*r.geo, *r.cur, {}, ks};
  const FieldVector f = nefld(src, pt[0], pt[1], pt[2]);
  for (int form : {0, 1, 2, 3})
    for (int comp : {0, 1, 2, 3, 4})
      for (int axis : {1, 2, 3}) {
        test::NearRun run;
        run.ne.near_request = 0;
        run.ne.near_kind = 0;
        run.ne.near_counts = {1, 1, 1};
        run.ne.near_start = {pt[0], pt[1], pt[2]};
        run.ne.near_step = {0.0f, 0.0f, 0.0f};
        run.pl.plot_kind = 2;
        run.pl.plot_opt2 = form;
        run.pl.plot_opt3 = comp;
        run.pl.plot_opt4 = axis;
        const std::string path = ::testing::TempDir() + "kel_near_plot_forms.dat";
        std::remove(path.c_str());
        {
          Report rep;
          PlotFile plot(path);
          nfpat(*r.geo, *r.cur, {}, run.ne, run.pl, ks, 1.0f, rep, plot);
        }
        std::vector<double> want;
        if ((form == 1 || form == 2) && comp >= 1) {
          want.push_back(pt[axis - 1]);
          for (int c = comp == 4 ? 0 : comp - 1; c < (comp == 4 ? 3 : comp); ++c) {
            const complex v = f[std::size_t(c)];
            want.push_back(form == 2 ? std::abs(v) : v.real());
            want.push_back(form == 2 ? cang(v) : v.imag());
          }
        }
        std::ifstream in(path);
        std::vector<double> got;
        double x;
        while (in >> x) got.push_back(x);
        ASSERT_EQ(got.size(), want.size()) << form << comp << axis;
        for (std::size_t k = 0; k < want.size(); ++k)
          EXPECT_NEAR(got[k], want[k], 1e-6 * std::abs(want[k])) << form << comp << axis << k;
        std::remove(path.c_str());
      }
}

}  // namespace
}  // namespace kel
