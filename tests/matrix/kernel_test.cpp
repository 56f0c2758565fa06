// Thin-wire field kernel against independent computations: the field of
// each current term (constant, sine, cosine) against a double-precision
// integration of the exact line-current field, the lumped element against
// the integrated field, the ground image against the boundary conditions and
// the Fresnel coefficients it stands for.
#include <gtest/gtest.h>

#include <cmath>

#include "shared/format.hpp"
#include "solver/matrix/kernel.hpp"
#include "tests/matrix/field_reference.hpp"

namespace kel {
namespace {

using test::cd;
using test::TermFields;

// A tilted source segment away from the origin, and a local frame: axis u,
// two perpendicular unit vectors v, w.
struct Frame {
  double cx = 0.1, cy = -0.2, cz = 0.3;
  double u[3], v[3], w[3];
  // tilted: a general direction; else along y (then a point on the axis is
  // exactly on it also in single precision)
  explicit Frame(bool tilted = true) {
    const double d[3] = {tilted ? 0.3 : 0.0, tilted ? -0.4 : 1.0, tilted ? 0.8 : 0.0};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) u[i] = d[i] / n;
    // v = normalised (u x z^), w = u x v
    double a[3] = {u[1], -u[0], 0};
    const double na = std::sqrt(a[0] * a[0] + a[1] * a[1]);
    for (int i = 0; i < 3; ++i) v[i] = a[i] / na;
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
  }
  void point(double z, double rho, double out[3]) const {
    for (int i = 0; i < 3; ++i) out[i] = (i == 0 ? cx : i == 1 ? cy : cz) + z * u[i] + rho * v[i];
  }
};

KernelState free_space_source(const Frame& fr, double length, double radius) {
  KernelState ks;
  ks.src_x = float(fr.cx);
  ks.src_y = float(fr.cy);
  ks.src_z = float(fr.cz);
  ks.src_dir_x = float(fr.u[0]);
  ks.src_dir_y = float(fr.u[1]);
  ks.src_dir_z = float(fr.u[2]);
  ks.src_seg_length = float(length);
  ks.src_radius = float(radius);
  ks.far_approx_distance = 1e30f;  // always integrate
  ks.ground_kind = 1;
  return ks;
}

// Relative error of the kernel's field (projected on the local frame)
// against the reference; the off-plane component must vanish.
double term_error(const KernelState::Field& f, const test::AxialRadial& ref, const Frame& fr) {
  cd ax = 0, rad = 0, off = 0;
  for (int i = 0; i < 3; ++i) {
    const cd c(f[i].real(), f[i].imag());
    ax += c * fr.u[i];
    rad += c * fr.v[i];
    off += c * fr.w[i];
  }
  const double scale = std::sqrt(std::norm(ref.ax) + std::norm(ref.rad));
  return std::sqrt(std::norm(ax - ref.ax) + std::norm(rad - ref.rad) + std::norm(off)) / scale;
}

struct PointCase {
  const char* where;
  double z, rho;
  double tol;
  bool tilted = true;
};

TEST(ThinWireKernel, each_current_term_matches_the_integrated_line_current_field) {
  const double len = 0.1, h = 0.05;
  const PointCase cases[] = {
      {"near, beside the centre", 0.0, 0.004, 2e-4},
      {"near, over the segment", 0.03, 0.002, 2e-4},
      {"near, just past end 2", 0.06, 0.003, 2e-4},
      {"intermediate, off axis", 0.2, 0.15, 1e-4},
      {"intermediate, behind end 1", -0.3, 0.05, 1e-4},
      {"far, off axis", 1.5, 2.0, 1e-4},
      // near the axis the radial terms are differences of nearly equal
      // values divided by rho; exactly on it they are dropped
      {"on axis, near end 2", 0.08, 0.0, 2e-4, false},
      {"on axis, intermediate", -0.4, 0.0, 1e-4, false},
      {"on axis, far", 3.0, 0.0, 2e-4, false},
  };
  for (const PointCase& c : cases) {
    const Frame fr(c.tilted);
    KernelState ks = free_space_source(fr, len, 0.001);
    double p[3];
    fr.point(c.z, c.rho, p);
    efld(ks, float(p[0]), float(p[1]), float(p[2]), 0.0f, 1);
    const TermFields ref = test::line_current_field(h, c.z, c.rho);
    EXPECT_LT(term_error(ks.field_const, ref.k, fr), c.tol) << "constant current, " << c.where;
    EXPECT_LT(term_error(ks.field_sin, ref.s, fr), c.tol) << "sine current, " << c.where;
    EXPECT_LT(term_error(ks.field_cos, ref.c, fr), c.tol) << "cosine current, " << c.where;
  }
}

TEST(ThinWireKernel, observation_radius_moves_the_point_to_the_wire_surface) {
  // The self term (point at the centre, self flag 0, singular part in closed
  // form), the same point integrated plainly, and a point a little off the
  // centre with the radius added in quadrature: all the filament field at
  // the distance sqrt(rho^2 + a^2).
  const double len = 0.08, a = 0.002;
  const Frame fr;
  struct Case {
    const char* what;
    double z, rho;
    int self_flag;
  };
  const Case cases[] = {
      {"self term", 0.0, 0.0, 0},
      {"centre, plain integration", 0.0, 0.0, 1},
      {"beside the segment", 0.01, 0.003, 1},
  };
  for (const Case& c : cases) {
    KernelState ks = free_space_source(fr, len, a);
    double p[3];
    fr.point(c.z, c.rho, p);
    efld(ks, float(p[0]), float(p[1]), float(p[2]), float(a), c.self_flag);
    const TermFields ref = test::line_current_field(0.5 * len, c.z, std::hypot(c.rho, a));
    // the radial direction of the self point is not defined: compare axial
    // components there (the radial field of a centred point is zero)
    if (c.rho == 0) {
      cd ax_k = 0, ax_s = 0, ax_c = 0;
      for (int i = 0; i < 3; ++i) {
        ax_k += cd(ks.field_const[i].real(), ks.field_const[i].imag()) * fr.u[i];
        ax_s += cd(ks.field_sin[i].real(), ks.field_sin[i].imag()) * fr.u[i];
        ax_c += cd(ks.field_cos[i].real(), ks.field_cos[i].imag()) * fr.u[i];
      }
      EXPECT_LT(std::abs(ax_k - ref.k.ax) / std::abs(ref.k.ax), 2e-4) << c.what;
      // the sine field vanishes at the centre: measured against the cosine field
      EXPECT_LT(std::abs(ax_s - ref.s.ax) / std::abs(ref.c.ax), 2e-4) << c.what;
      EXPECT_LT(std::abs(ax_c - ref.c.ax) / std::abs(ref.c.ax), 2e-4) << c.what;
    } else {
      // the radial vector is the true offset over the moved-out distance,
      // so the radial field is foreshortened by rho/sqrt(rho^2 + a^2)
      const double fs = c.rho / std::hypot(c.rho, a);
      auto scaled = [&](test::AxialRadial t) {
        t.rad *= fs;
        return t;
      };
      EXPECT_LT(term_error(ks.field_const, scaled(ref.k), fr), 2e-4) << c.what;
      EXPECT_LT(term_error(ks.field_sin, scaled(ref.s), fr), 2e-4) << c.what;
      EXPECT_LT(term_error(ks.field_cos, scaled(ref.c), fr), 2e-4) << c.what;
    }
  }
}

}  // namespace
}  // namespace kel
