// Right-hand sides of the excitation on hand-built structures: voltage
// sources, plane waves over free space and grounds, the elementary current
// source against the closed-form Hertzian-dipole field.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "solver/solution/excitation.hpp"

namespace kel {
namespace {

constexpr real deg = 0.0174532924f;

struct Fixture {
  std::unique_ptr<StructureTables> geo = std::make_unique<StructureTables>();
  SourceCards sources;
  GroundAtFrequency ground;
  SlopeSourceRecord record;
  real wavelength = 2.0f;
  std::vector<complex> e = std::vector<complex>(64, complex(99, 99));

  ExcitationContext ctx() { return {*geo, sources, ground, false, wavelength, record}; }

  int add_segment(real x, real y, real z, real dx, real dy, real dz, real len = 0.05f) {
    const int i = ++geo->n_seg;
    geo->seg_x[i] = x;
    geo->seg_y[i] = y;
    geo->seg_z[i] = z;
    const real m = std::sqrt(dx * dx + dy * dy + dz * dz);
    geo->seg_dir_x[i] = dx / m;
    geo->seg_dir_y[i] = dy / m;
    geo->seg_dir_z[i] = dz / m;
    geo->seg_length[i] = len;
    geo->seg_radius[i] = 0.001f;
    return i;
  }
  // Patch with tangents t1 = x, t2 = y (normal +z) unless given.
  int add_patch(real x, real y, real z, real sign = 1) {
    const int k = ++geo->n_patch;
    const int s = geo->patch_slot(k);
    geo->patch_x[s] = x;
    geo->patch_y[s] = y;
    geo->patch_z[s] = z;
    geo->patch_t1x[s] = 1;
    geo->patch_t2y[s] = 1;
    geo->patch_normal_sign[s] = sign;
    geo->patch_area[s] = 0.01f;
    return k;
  }
  void run_etmns(real a1, real a2, real a3, real a4, real a5, real a6, int type) {
    etmns(a1, a2, a3, a4, a5, a6, type, e, ctx());
  }
};

void expect_close(complex got, complex want, real tol, const char* what) {
  EXPECT_LE(std::abs(got - want), tol * std::max(real(1), std::abs(want)))
      << what << ": got " << got << " want " << want;
}

TEST(VoltageSources, FieldIsMinusVoltageOverLengthLaterSourceWins) {
  Fixture f;
  for (int i = 0; i < 4; ++i) f.add_segment(0, 0, 0.1f * i, 0, 0, 1, 0.1f);
  f.sources.excitation_type = 0;
  f.sources.vsrc_count = 3;
  f.sources.vsrc_seg = {2, 3, 2};
  f.sources.vsrc_volts = {complex(5, 0), complex(0, 2), complex(1, -1)};
  f.record.qsrc_used_count = 7;
  f.run_etmns(0, 0, 0, 0, 0, 0, 0);
  // Segment length 0.1 wavelength of 2 m: 0.2 m.
  expect_close(f.e[1], complex(-5, 5), 1e-6f, "segment 2 takes the later card");
  expect_close(f.e[2], complex(0, -10), 1e-6f, "segment 3");
  EXPECT_EQ(f.e[0], complex(0, 0));
  EXPECT_EQ(f.e[3], complex(0, 0));
  EXPECT_EQ(f.e[4], complex(99, 99)) << "nothing beyond NEQ is written";
  EXPECT_EQ(f.record.qsrc_used_count, 0);
}

TEST(VoltageSources, ClearsPatchEquationsToo) {
  Fixture f;
  f.add_segment(0, 0, 0, 0, 0, 1);
  f.add_patch(1, 0, 0);
  f.sources.vsrc_count = 1;
  f.sources.vsrc_seg[0] = 1;
  f.sources.vsrc_volts[0] = 1;
  for (int type : {0, -3}) {
    f.sources.qsrc_count = 0;
    f.run_etmns(0, 0, 0, 0, 0, 0, type);
    EXPECT_EQ(f.e[1], complex(0, 0));
    EXPECT_EQ(f.e[2], complex(0, 0));
    EXPECT_EQ(f.e[3], complex(99, 99));
  }
}

// Incident field of unit amplitude: polarisation theta-hat (eta = 0) or
// phi-hat (eta = 90), phase exp(-j k W.r) with W the propagation direction.
TEST(PlaneWave, FreeSpaceFieldAndPhase) {
  Fixture f;
  f.ground.kind = 1;
  const real th = 30 * deg, ph = 40 * deg;
  const real ux = std::cos(th) * std::cos(ph), uy = std::cos(th) * std::sin(ph), uz = -std::sin(th);
  const real vx = -std::sin(ph), vy = std::cos(ph);
  f.add_segment(0.3f, -0.2f, 0.7f, ux, uy, uz);  // along theta-hat
  f.add_segment(0.3f, -0.2f, 0.7f, vx, vy, 0);   // along phi-hat
  f.add_segment(0.3f, -0.2f, 0.7f, std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph),
                std::cos(th));  // along the arrival direction
  const real wr = -(std::sin(th) * std::cos(ph) * 0.3f - std::sin(th) * std::sin(ph) * 0.2f +
                    std::cos(th) * 0.7f);
  const complex phase = std::exp(complex(0, -6.2831853f * wr));
  struct Case {
    real eta;
    complex along_theta, along_phi;
  } cases[] = {{0, -phase, 0}, {90 * deg, 0, -phase}, {45 * deg, -phase * 0.70710678f, -phase * 0.70710678f}};
  for (const Case& c : cases) {
    f.run_etmns(th, ph, c.eta, 0, 0, 0, 1);
    expect_close(f.e[0], c.along_theta, 2e-6f, "theta component");
    expect_close(f.e[1], c.along_phi, 2e-6f, "phi component");
    EXPECT_LT(std::abs(f.e[2]), 1e-6f) << "no field along the propagation direction";
  }
}

TEST(PlaneWave, EllipticAddsQuadratureComponent) {
  Fixture f;
  f.add_segment(0, 0, 0, 1, 0, 0);
  f.add_segment(0, 0, 0, 0, 1, 0);
  // Arrival from +z, propagation -z: P = x, Q = W x P = -y.
  f.run_etmns(0, 0, 0, 0, 0, 0.5f, 1);
  expect_close(f.e[1], 0, 1e-6f, "linear: no y component");
  f.run_etmns(0, 0, 0, 0, 0, 0.5f, 2);
  expect_close(f.e[0], -1, 1e-6f, "right-hand x");
  expect_close(f.e[1], complex(0, -0.5f), 1e-6f, "right-hand y");
  f.run_etmns(0, 0, 0, 0, 0, 0.5f, 3);
  expect_close(f.e[1], complex(0, 0.5f), 1e-6f, "left-hand y");
}

// Over a perfect ground the total tangential electric field vanishes on the
// ground plane and the normal field doubles, for every angle and
// polarisation; the tangential magnetic field doubles.
TEST(PlaneWave, PerfectGroundBoundaryConditions) {
  Fixture f;
  f.ground.kind = 2;
  f.ground.model = 1;
  f.ground.impedance_ratio = complex(0.3f, 0.1f);  // ignored
  f.add_segment(0.2f, 0.4f, 0, 1, 0, 0);
  f.add_segment(0.2f, 0.4f, 0, 0, 1, 0);
  f.add_segment(0.2f, 0.4f, 0, 0, 0, 1);
  f.add_patch(0.2f, 0.4f, 0);
  Fixture fs;  // same in free space
  fs.add_segment(0.2f, 0.4f, 0, 0, 0, 1);
  fs.add_patch(0.2f, 0.4f, 0);
  for (real th : {0.f, 25.f, 60.f, 89.f})
    for (real ph : {0.f, 70.f, 200.f})
      for (real eta : {0.f, 35.f, 90.f})
        for (int type : {1, 2}) {
          f.run_etmns(th * deg, ph * deg, eta * deg, 0, 0, 0.4f, type);
          fs.run_etmns(th * deg, ph * deg, eta * deg, 0, 0, 0.4f, type);
          EXPECT_LT(std::abs(f.e[0]), 1e-6f);
          EXPECT_LT(std::abs(f.e[1]), 1e-6f);
          expect_close(f.e[2], real(2) * fs.e[0], 1e-5f, "normal E doubles");
          expect_close(f.e[3], real(2) * fs.e[1], 1e-5f, "tangential H (t2) doubles");
          expect_close(f.e[4], real(2) * fs.e[2], 1e-5f, "tangential H (t1) doubles");
        }
}

// Finite ground: at normal incidence the tangential field on the surface is
// (1 + G) with G = (Zr - 1)/(Zr + 1), whatever the polarisation; a very
// good conductor tends to the perfect ground.
TEST(PlaneWave, FiniteGroundFresnelLimits) {
  Fixture f;
  f.ground.kind = 2;
  f.ground.model = 0;
  const complex epsc(10, -20);
  f.ground.impedance_ratio = real(1) / std::sqrt(epsc);
  f.add_segment(0, 0, 0, 1, 0, 0);
  f.add_segment(0, 0, 0, 0, 1, 0);
  const complex zr = f.ground.impedance_ratio;
  const complex tangential = real(1) + (zr - real(1)) / (zr + real(1));
  f.run_etmns(0, 0, 0, 0, 0, 0, 1);  // E along x
  expect_close(f.e[0], -tangential, 1e-5f, "x polarisation");
  f.run_etmns(0, 0, 90 * deg, 0, 0, 0, 1);  // E along y
  expect_close(f.e[1], -tangential, 1e-5f, "y polarisation");

  // The tangential magnetic field on the surface is (1 - G) H, again for
  // both polarisations: H = -y / eta0 for E along x, +x / eta0 for E along y.
  f.add_patch(0, 0, 0);
  const complex h_surface = (real(1) - (zr - real(1)) / (zr + real(1))) * 0.0026544209f;
  f.run_etmns(0, 0, 0, 0, 0, 0, 1);
  expect_close(f.e[2], -h_surface, 1e-5f, "H along y (t2 equation)");
  expect_close(f.e[3], 0, 1e-6f, "no H along x");
  f.run_etmns(0, 0, 90 * deg, 0, 0, 0, 1);
  expect_close(f.e[3], h_surface, 1e-5f, "H along x (t1 equation)");
  expect_close(f.e[2], 0, 1e-6f, "no H along y");
  f.geo->n_patch = 0;

  // Oblique incidence, both polarisations, sea-water-like to metal-like.
  Fixture pec;
  pec.ground.kind = 2;
  pec.ground.model = 1;
  f.ground.impedance_ratio = real(1) / std::sqrt(complex(1, -1e9f));
  for (Fixture* g : {&f, &pec}) {
    g->geo->n_seg = 0;
    g->add_segment(0.1f, 0.1f, 0.3f, 1, 0, 0);
    g->add_segment(0.1f, 0.1f, 0.3f, 0, 0, 1);
  }
  for (real th : {20.f, 50.f, 80.f})
    for (real eta : {0.f, 90.f}) {
      f.run_etmns(th * deg, 30 * deg, eta * deg, 0, 0, 0, 1);
      pec.run_etmns(th * deg, 30 * deg, eta * deg, 0, 0, 0, 1);
      expect_close(f.e[0], pec.e[0], 1e-3f, "horizontal");
      expect_close(f.e[1], pec.e[1], 1e-3f, "vertical");
    }
}

TEST(PlaneWave, PatchMagneticField) {
  Fixture f;
  f.add_patch(0, 0, 0.25f, -1);
  // Arrival from +z: E = x, H = Q / eta0 = -y / eta0, phase exp(j k z).
  f.run_etmns(0, 0, 0, 0, 0, 0, 1);
  const complex ph = std::exp(complex(0, 6.2831853f * 0.25f));
  expect_close(f.e[0], ph * real(-1) * real(-0.0026544209f), 1e-5f, "t2 = y equation");
  expect_close(f.e[1], 0, 1e-6f, "t1 = x equation");
}

// Hertzian dipole of moment m (wavelength units, k = 2 pi), e^{jwt}:
//   E = eta m / (4 pi) e^{-jkr} { jk/r ((r.d) r - d) + (1/r^2 - j/(k r^3)) (3 r (r.d) - d) }
//   H = m / (4 pi) e^{-jkr} (jk/r + 1/r^2) d x r
TEST(CurrentSource, MatchesClosedFormDipoleField) {
  Fixture f;
  const real x0 = 0.1f, y0 = -0.2f, z0 = 0.05f, alpha = 30 * deg, beta = 110 * deg, m = 0.7f;
  const real pts[][3] = {{0.5f, 0.3f, -0.2f}, {1.7f, -0.9f, 0.4f}, {0.12f, -0.15f, 0.1f}, {-3, 2, 1}};
  const real dirs[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3f, -0.5f, 0.8f}};
  for (const auto& p : pts)
    for (const auto& d : dirs) f.add_segment(p[0], p[1], p[2], d[0], d[1], d[2]);
  for (const auto& p : pts) f.add_patch(p[0], p[1], p[2], -1);
  f.run_etmns(x0, y0, z0, alpha, beta, m, 4);

  const real k = 6.2831853f, eta = 376.73f;
  const real d[3] = {std::cos(alpha) * std::cos(beta), std::cos(alpha) * std::sin(beta), std::sin(alpha)};
  int i = 0;
  for (const auto& p : pts) {
    const real r[3] = {p[0] - x0, p[1] - y0, p[2] - z0};
    const real R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const real h[3] = {r[0] / R, r[1] / R, r[2] / R};
    const real hd = h[0] * d[0] + h[1] * d[1] + h[2] * d[2];
    const complex ph = std::exp(complex(0, -k * R));
    const complex far = complex(0, k / R), nearf = complex(1 / (R * R), -1 / (k * R * R * R));
    complex E[3], H[3];
    const real dxh[3] = {d[1] * h[2] - d[2] * h[1], d[2] * h[0] - d[0] * h[2], d[0] * h[1] - d[1] * h[0]};
    for (int c = 0; c < 3; ++c) {
      const real trans = hd * h[c] - d[c];
      E[c] = eta * m / (4 * 3.14159265f) * ph * (far * trans + nearf * (3 * h[c] * hd - d[c]));
      H[c] = m / (4 * 3.14159265f) * ph * complex(1 / (R * R), k / R) * dxh[c];
    }
    for (const auto& s : dirs) {
      const real n = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
      const complex want = -(E[0] * s[0] + E[1] * s[1] + E[2] * s[2]) / n;
      expect_close(f.e[i], want, 2e-4f, "segment field");
      ++i;
    }
  }
  for (int k2 = 0; k2 < 4; ++k2) {
    const auto& p = pts[k2];
    const real r[3] = {p[0] - x0, p[1] - y0, p[2] - z0};
    const real R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const real h[3] = {r[0] / R, r[1] / R, r[2] / R};
    const real dxh[3] = {d[1] * h[2] - d[2] * h[1], d[2] * h[0] - d[0] * h[2], d[0] * h[1] - d[1] * h[0]};
    const complex c = m / (4 * 3.14159265f) * std::exp(complex(0, -k * R)) * complex(1 / (R * R), k / R);
    expect_close(f.e[16 + 2 * k2 + 1], -c * dxh[0], 2e-4f, "patch t1 (x)");
    expect_close(f.e[16 + 2 * k2], -c * dxh[1], 2e-4f, "patch t2 (y)");
  }
}

TEST(CurrentSource, ElementAtSourceAndOnAxis) {
  Fixture f;
  f.add_segment(0.2f, 0.3f, 0.4f, 0, 0, 1);  // at the source
  f.add_segment(0.2f, 0.3f, 1.4f, 0, 0, 1);  // on the axis of a vertical element
  f.add_segment(0.2f, 0.3f, 1.4f, 1, 0, 0);
  f.add_patch(0.2f, 0.3f, 0.4f);
  f.add_patch(0.2f, 0.3f, 1.4f);
  f.run_etmns(0.2f, 0.3f, 0.4f, 90 * deg, 0, 1, 4);
  EXPECT_EQ(f.e[0], complex(0, 0));
  EXPECT_EQ(f.e[3], complex(0, 0));
  EXPECT_EQ(f.e[4], complex(0, 0));
  // On the axis only the radial field E_r = eta/(2 pi) m e^{-jkr} (1 - j/(kr)) / r^2.
  const complex er = 59.958f * std::exp(complex(0, -6.2831853f)) * complex(1, -1 / 6.2831853f);
  expect_close(f.e[1], -er, 1e-4f, "axial field");
  for (int i : {2, 5, 6}) {
    EXPECT_TRUE(std::isfinite(f.e[i].real()) && std::isfinite(f.e[i].imag())) << i;
    EXPECT_LT(std::abs(f.e[i]), 1e-4f) << i;
  }
}

// On an oblique axis the cosine of the axis angle can round to just above 1;
// the field must stay finite and purely radial.
TEST(CurrentSource, ObliqueAxisStaysFinite) {
  Fixture f;
  const real x0 = 0.1f, y0 = -0.2f, z0 = 0.05f, beta = 13 * deg;
  const real dx = std::cos(beta), dy = std::sin(beta);
  for (int t = 1; t < 40; t += 3) {
    const real s = 0.1f * t;
    f.add_segment(x0 + s * dx, y0 + s * dy, z0, dx, dy, 0);
    f.add_patch(x0 + s * dx, y0 + s * dy, z0);
  }
  f.run_etmns(x0, y0, z0, 0, beta, 1, 4);
  for (int i = 0; i < f.geo->NEQ(); ++i)
    EXPECT_TRUE(std::isfinite(f.e[i].real()) && std::isfinite(f.e[i].imag())) << i;
  int i = 0;
  for (int t = 1; t < 40; t += 3, ++i) {
    const real r = 0.1f * t;
    const complex er = 59.958f * std::exp(complex(0, -6.2831853f * r)) *
                       complex(1, -1 / (6.2831853f * r)) / (r * r);
    expect_close(f.e[i], -er, 1e-4f, "radial field on the axis");
    EXPECT_LT(std::abs(f.e[f.geo->n_seg + 2 * i]), 1e-6f);
  }
}

}  // namespace
}  // namespace kel
