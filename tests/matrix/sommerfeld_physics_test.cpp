// The field a lossy ground reflects from a short current element, as the
// wire kernel gives it over the Sommerfeld ground (image pass plus the
// near-ground correction from the grid kelgrid writes), against an
// independent evaluation: Sommerfeld's Hertz potentials of a vertical and a
// horizontal dipole over a half-space, integrated numerically in double
// along a contour lifted above the branch points, with the fields formed by
// differentiating under the integral: near the source (interpolated grid)
// to a few parts in a thousand of the ground's correction to the image,
// farther out (ground-wave formula) to a few percent. And the reciprocity
// the reflected field must show between two elements, near and far.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "solver/matrix/kernel.hpp"
#include "solver/matrix/sommerfeld_ground.hpp"
#include "tests/ground_grid.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;
using V3 = std::array<cd, 3>;
constexpr double pi = std::numbers::pi;
constexpr double k0 = 2 * pi;  // wave number, lengths in wavelengths
constexpr double eta = 376.730313;
const cd C0 = eta / (4 * pi * cd(0, 1) * k0);  // Hertz potential of a unit moment: C0 exp(-jkR)/R

// J0 and J1 of a complex argument: trapezoid rule on Bessel's integral,
// exact to rounding for |z| well below the number of points.
void bessel01(cd z, cd& j0, cd& j1) {
  constexpr int n = 256;
  j0 = j1 = 0;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * pi * (i + 0.5) / n;
    const cd e = std::exp(cd(0, 1) * z * std::sin(t));
    j0 += e;
    j1 += e * std::exp(cd(0, -t));
  }
  j0 /= double(n);
  j1 /= double(n);
}

constexpr double gx[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                          0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
constexpr double gw[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                          0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

// Reflected field of a unit current moment at height h over the ground eps
// (exp(+j omega t), Im eps <= 0), at horizontal distance rho and height z:
// for a vertical element the radial and vertical components (erv, ezv); for
// a horizontal one the radial field over cos(phi), the azimuthal field over
// sin(phi) (erh, eph), phi from the element's direction; its vertical field
// over cos(phi) is -erv by reciprocity.
//   Pi_z(vertical)   = C0 Int R_V J0 exp(-g0 zeta) lam/g0
//   Pi_x(horizontal) = C0 Int R_H J0 exp(-g0 zeta) lam/g0
//   Pi_z(horizontal) = 2 C0 d/dx Int Q J0 exp(-g0 zeta) lam
// with zeta = z + h, g_i = sqrt(lam^2 - k_i^2), R_V = (eps g0 - g1)/(eps g0 +
// g1), R_H = (g0 - g1)/(g0 + g1), Q = (g0 - g1)/(k1^2 g0 + k0^2 g1), and
// E = k0^2 Pi + grad div Pi.
struct Reflected {
  cd erv, ezv, erh, eph;
};
Reflected sommerfeld_reference(cd eps, double rho, double zeta) {
  const cd k1s = eps * k0 * k0;
  // The lifted part passes above k0 and, when it lies near the real axis,
  // above k1.
  const cd k1 = std::sqrt(k1s);
  const double top = -k1.imag() > 0.25 * k1.real() ? 2.5 * k0 : 1.3 * std::max(k0, k1.real()) + k0;
  const double lift = 0.3 * k0;
  Reflected out{};
  auto add = [&](cd lam, cd w, bool real_axis) {
    const cd g0 = std::sqrt(lam * lam - k0 * k0), g1 = std::sqrt(lam * lam - k1s);
    cd j0, j1;
    if (real_axis) {
      j0 = std::cyl_bessel_j(0.0, lam.real() * rho);
      j1 = std::cyl_bessel_j(1.0, lam.real() * rho);
    } else {
      bessel01(lam * rho, j0, j1);
    }
    const cd kf = std::exp(-g0 * zeta) * w;
    const cd rv = (eps * g0 - g1) / (eps * g0 + g1);
    const cd rh = (g0 - g1) / (g0 + g1);
    const cd q = (g0 - g1) / (k1s * g0 + k0 * k0 * g1);
    const cd hh = rh * lam / g0 - 2.0 * q * lam * g0;  // integrand of div Pi / (C0 cos phi d/drho)
    out.ezv += rv * lam * lam * lam / g0 * j0 * kf;
    out.erv += rv * lam * lam * j1 * kf;
    out.erh += (k0 * k0 * rh * lam / g0 * j0 + hh * lam * lam * (-j0 + j1 / (lam * rho))) * kf;
    out.eph -= (k0 * k0 * rh * lam / g0 * j0 - hh * lam * j1 / rho) * kf;
  };
  // lam = t + j lift sin(pi t / top), t in [0, top]
  const int n_lift = 600;
  for (int p = 0; p < n_lift; ++p) {
    const double a = top * p / n_lift, b = top * (p + 1) / n_lift;
    for (int i = 0; i < 8; ++i) {
      const double t = 0.5 * (a + b) + 0.5 * (b - a) * gx[i];
      const cd lam(t, lift * std::sin(pi * t / top));
      const cd dl(1, lift * pi / top * std::cos(pi * t / top));
      add(lam, dl * (0.5 * (b - a) * gw[i]), false);
    }
  }
  // the real axis beyond, to where exp(-lam zeta) is negligible
  const double end = top + 46.0 / zeta;
  const double width = 0.25 * std::min(2 * pi / rho, 1.0 / zeta);
  const int n_tail = int(std::ceil((end - top) / width));
  for (int p = 0; p < n_tail; ++p) {
    const double a = top + (end - top) * p / n_tail, b = top + (end - top) * (p + 1) / n_tail;
    for (int i = 0; i < 8; ++i) add(cd(0.5 * (a + b) + 0.5 * (b - a) * gx[i], 0), 0.5 * (b - a) * gw[i], true);
  }
  out.erv *= C0;
  out.ezv *= C0;
  out.erh *= C0;
  out.eph *= C0;
  return out;
}

// Reflected field vector at p of the unit moment along d at height h above
// the origin, from the components r at p.
V3 reference_field(const Reflected& r, const double d[3], const double p[3]) {
  const double rho = std::hypot(p[0], p[1]);
  const double cx = rho > 0 ? p[0] / rho : 1, cy = rho > 0 ? p[1] / rho : 0;  // radial unit vector
  const double hl = std::hypot(d[0], d[1]);
  const double ux = hl > 0 ? d[0] / hl : 1, uy = hl > 0 ? d[1] / hl : 0;
  const double cphi = cx * ux + cy * uy, sphi = cy * ux - cx * uy;
  // radial, azimuthal and vertical parts
  const cd er = d[2] * r.erv + hl * cphi * r.erh;
  const cd ep = hl * sphi * r.eph;
  const cd ez = d[2] * r.ezv - hl * cphi * r.erv;
  return {er * cx - ep * cy, er * cy + ep * cx, ez};
}

// Free-space field at p of the unit moment along d at q: C0 (k^2 g d +
// Hessian(g) d), g = exp(-jkR)/R.
V3 dipole_field(const double d[3], const double q[3], const double p[3]) {
  const double R[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  const double r = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
  const cd jk(0, k0);
  const cd g = std::exp(-jk * r) / r;
  const cd g1 = -(jk + 1.0 / r) * g;                             // dg/dr
  const cd g2 = ((jk + 1.0 / r) * (jk + 1.0 / r) + 1.0 / (r * r)) * g;  // d2g/dr2
  const double rd = (R[0] * d[0] + R[1] * d[1] + R[2] * d[2]) / r;
  V3 e;
  for (int i = 0; i < 3; ++i) {
    const double ri = R[i] / r;
    e[std::size_t(i)] = C0 * (k0 * k0 * g * d[i] + g2 * ri * rd + g1 / r * (d[i] - ri * rd));
  }
  return e;
}

double norm3(const V3& v) { return std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2])); }

// The wire kernel over the Sommerfeld ground of a kelgrid grid.
class SommerfeldPhysics : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    testing::ScratchDir dir("sommerfeld_physics");
    sg_.grid = testing::kelgrid_grid(dir.path, GetParam());
    reset_intrp(sg_.intrp);
    eps_ = cd(sg_.grid.ground_epsc);
    sg_.ground_wave_u = 1.0 / std::sqrt(eps_);
    sg_.ground_wave_u2 = sg_.ground_wave_u * sg_.ground_wave_u;
    sg_.ground_reflection_ratio = (eps_ - 1.0) / (eps_ + 1.0);
  }

  // Reflected field at p of a short element along d centred at q: efld
  // over the Sommerfeld ground, per unit moment, less the direct field.
  V3 kernel_reflected(const double d[3], const double q[3], const double p[3]) {
    const double len = 1e-3;
    KernelState ks;
    ks.src_x = q[0];
    ks.src_y = q[1];
    ks.src_z = q[2];
    ks.src_dir_x = d[0];
    ks.src_dir_y = d[1];
    ks.src_dir_z = d[2];
    ks.src_seg_length = len;
    ks.src_radius = 1e-5;
    ks.far_approx_distance = 0;  // the element's own fields as a lumped moment
    ks.ground.kind = 2;
    ks.ground.model = 2;
    ks.ground.reflection_ratio = complex(sg_.ground_reflection_ratio);
    ks.near_ground = &sg_;
    ks.near_ground_correction = sommerfeld_correction;
    efld(ks, real(p[0]), real(p[1]), real(p[2]), 0.0f, 0);
    const V3 direct = dipole_field(d, q, p);
    V3 e;
    for (std::size_t i = 0; i < 3; ++i) e[i] = ks.field_const[i] / len - direct[i];
    return e;
  }

  SommerfeldGround sg_;
  cd eps_;
};

TEST_P(SommerfeldPhysics, ReflectedFieldIsTheSommerfeldIntegral) {
  // Elements 0.05 wavelength up, vertical, horizontal and tilted, seen at
  // points in each of the three grids (image distances 0.1 to 0.9).
  const double h = 0.05;
  const double dirs[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6, 0, 0.8}};
  const double pts[][3] = {{0.08, 0.05, 0.04}, {0.12, -0.1, 0.25}, {0.3, 0.2, 0.1},
                           {0.55, 0.3, 0.03},  {0.1, 0.15, 0.5},   {0.7, -0.4, 0.2}};
  for (const auto& p : pts) {
    const Reflected r = sommerfeld_reference(eps_, std::hypot(p[0], p[1]), p[2] + h);
    for (const auto& d : dirs) {
      const double q[3] = {0, 0, h};
      const V3 got = kernel_reflected(d, q, p);
      const V3 ref = reference_field(r, d, p);
      const V3 diff = {got[0] - ref[0], got[1] - ref[1], got[2] - ref[2]};
      // the quasi-static image the kernel subtracts before its correction
      const double di[3] = {-d[0], -d[1], d[2]}, qi[3] = {0, 0, -h};
      const V3 img = dipole_field(di, qi, p);
      const cd rinf = (eps_ - 1.0) / (eps_ + 1.0);
      const V3 corr = {ref[0] - rinf * img[0], ref[1] - rinf * img[1], ref[2] - rinf * img[2]};
      // against the ground's correction to the quasi-static image
      EXPECT_LT(norm3(diff), 1e-2 * norm3(corr)) << "eps " << eps_ << " dir " << d[0] << "," << d[2] << " point " << p[0] << ","
                           << p[1] << "," << p[2] << " got " << got[0] << got[1] << got[2] << " ref " << ref[0]
                           << ref[1] << ref[2];
    }
  }
}

TEST_P(SommerfeldPhysics, FarAwayTheGroundWaveFormulaFollowsTheIntegral) {
  // Beyond the grids the kernel takes the asymptotic ground-wave formula;
  // two to four wavelengths out, low and at 45 degrees elevation, it gives
  // the reflected field to a few percent (its error falls as 1/(k R)).
  const double h = 0.05;
  const double dirs[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6, 0, 0.8}};
  const double pts[][3] = {{2.0, 0.5, 0.1}, {3.0, 1.0, 0.5}, {4.0, 0, 0.02}, {2.0, 0, 2.0}};
  for (const auto& p : pts) {
    const Reflected r = sommerfeld_reference(eps_, std::hypot(p[0], p[1]), p[2] + h);
    for (const auto& d : dirs) {
      const double q[3] = {0, 0, h};
      const V3 got = kernel_reflected(d, q, p);
      const V3 ref = reference_field(r, d, p);
      const V3 diff = {got[0] - ref[0], got[1] - ref[1], got[2] - ref[2]};
      EXPECT_LT(norm3(diff), 0.1 * norm3(ref)) << "eps " << eps_ << " dir " << d[0] << "," << d[2] << " point "
                                                << p[0] << "," << p[1] << "," << p[2];
    }
  }
}

TEST_P(SommerfeldPhysics, ReflectedFieldIsReciprocal) {
  // p2 . E(r2; p1 at r1) = p1 . E(r1; p2 at r2) for the ground's part of the
  // field, with the elements close (interpolated grid, image distance below
  // 0.95) and apart (ground-wave formula), in unlike orientations.
  const double a[3] = {0, 0, 1}, b[3] = {0.8, 0.6, 0}, c[3] = {0.48, -0.36, 0.8};
  struct Pair {
    const double* d1;
    double r1[3];
    const double* d2;
    double r2[3];
    double tol;
  };
  const Pair pairs[] = {
      {a, {0, 0, 0.05}, b, {0.3, 0.1, 0.04}, 5e-3},   // near
      {b, {0, 0, 0.1}, c, {0.2, 0.5, 0.15}, 5e-3},    // near
      {a, {0, 0, 0.05}, c, {0.1, 0.35, 0.08}, 5e-3},  // near
      {a, {0, 0, 0.05}, b, {2.5, 1.0, 0.04}, 2e-2},   // apart
      {b, {0, 0, 0.1}, c, {-1.5, 2.0, 0.2}, 2e-2},    // apart
  };
  for (const Pair& pr : pairs) {
    const V3 e12 = kernel_reflected(pr.d1, pr.r1, pr.r2);  // at r2 from element 1
    const V3 e21 = kernel_reflected(pr.d2, pr.r2, pr.r1);
    cd v12 = 0, v21 = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      v12 += pr.d2[i] * e12[i];
      v21 += pr.d1[i] * e21[i];
    }
    EXPECT_LT(std::abs(v12 - v21), pr.tol * std::max(norm3(e12), norm3(e21)))
        << "eps " << eps_ << " " << v12 << " " << v21 << " at " << pr.r2[0] << "," << pr.r2[1];
  }
}

// A low-loss and a lossy ground at 10 MHz; sea water at 3 MHz.
INSTANTIATE_TEST_SUITE_P(Grounds, SommerfeldPhysics,
                         ::testing::Values("10. 0.001 10.", "10. 0.01 10.", "80. 4. 3."));

}  // namespace
}  // namespace kel
