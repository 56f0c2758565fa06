// Thin-wire field kernel against independent computations: the field of
// each current term (constant, sine, cosine) against a double-precision
// integration of the exact line-current field, the lumped element against
// the integrated field, the ground image against the boundary conditions and
// the Fresnel coefficients it stands for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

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
  ks.ground.kind = 1;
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
      // the real part (in phase with the current: the radiated power) is
      // far smaller than the reactive part and checked on its own
      EXPECT_LT(std::abs(ax_k.real() - ref.k.ax.real()) / std::abs(ref.k.ax.real()), 1e-4) << c.what;
      EXPECT_LT(std::abs(ax_c.real() - ref.c.ax.real()) / std::abs(ref.c.ax.real()), 1e-4) << c.what;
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


// Field of ks at p as one 9-vector (constant, sine, cosine; x, y, z).
std::array<cd, 9> fields_at(KernelState ks, double x, double y, double z, double obs_radius = 0) {
  efld(ks, float(x), float(y), float(z), float(obs_radius), 1);
  std::array<cd, 9> f;
  for (int i = 0; i < 3; ++i) {
    f[i] = cd(ks.field_const[i].real(), ks.field_const[i].imag());
    f[3 + i] = cd(ks.field_sin[i].real(), ks.field_sin[i].imag());
    f[6 + i] = cd(ks.field_cos[i].real(), ks.field_cos[i].imag());
  }
  return f;
}

double norm9(const std::array<cd, 9>& a) {
  double s = 0;
  for (const cd& v : a) s += std::norm(v);
  return std::sqrt(s);
}
double diff9(const std::array<cd, 9>& a, const std::array<cd, 9>& b) {
  double s = 0;
  for (int i = 0; i < 9; ++i) s += std::norm(a[i] - b[i]);
  return std::sqrt(s);
}

TEST(ThinWireKernel, lumped_element_agrees_with_the_integrated_field_beyond_the_distance) {
  // At and beyond the lumped-element distance the segment is a point source
  // carrying the integral of its current; the neglected higher moments give
  // an error of a few (k*length)^2/100 (0.6 % for a tenth of a wavelength).
  const Frame fr;
  const double len = 0.1;
  for (double kh : {0.5, 1.0, 2.0}) {
    KernelState lumped = free_space_source(fr, len, 0.001);
    lumped.far_approx_distance = float(kh);
    const KernelState exact = free_space_source(fr, len, 0.001);
    // a little beyond the distance, off axis
    double p[3];
    fr.point(0.6 * kh * 1.01, 0.8 * kh * 1.01, p);
    const auto a = fields_at(lumped, p[0], p[1], p[2]);
    const auto b = fields_at(exact, p[0], p[1], p[2]);
    const double scale = norm9(b);
    // the constant and cosine terms agree; the lumped sine field is zero and
    // the true one is smaller than the others by about k*length
    double dk = 0, dc = 0, ns = 0, nk = 0;
    for (int i = 0; i < 3; ++i) {
      dk += std::norm(a[i] - b[i]);
      dc += std::norm(a[6 + i] - b[6 + i]);
      ns += std::norm(a[3 + i]);
      nk += std::norm(b[i]);
    }
    EXPECT_LT(std::sqrt(dk / nk), 0.01) << "constant term, KH " << kh;
    EXPECT_LT(std::sqrt(dc / nk), 0.01) << "cosine term, KH " << kh;
    EXPECT_EQ(ns, 0.0) << "lumped sine term, KH " << kh;
    EXPECT_GT(scale, 0.0);
  }
  // A short segment far away broadside: the neglected moments fall off as
  // (length/distance)^2 and the lumped element is the field to a few 1e-7.
  {
    KernelState lumped = free_space_source(fr, 0.02, 0.001);
    lumped.far_approx_distance = 1.0f;
    double p[3];
    fr.point(0.0, 20.0, p);
    const TermFields ref = test::line_current_field(0.01, 0.0, 20.0);
    efld(lumped, float(p[0]), float(p[1]), float(p[2]), 0.0f, 1);
    EXPECT_LT(term_error(lumped.field_const, ref.k, fr), 1e-5);
    EXPECT_LT(term_error(lumped.field_cos, ref.c, fr), 1e-5);
  }
  // the boundary itself is lumped, a point just inside it is integrated
  KernelState ks = free_space_source(Frame(false), len, 0.001);
  ks.far_approx_distance = 1.0f;
  ks.src_x = ks.src_y = ks.src_z = 0;
  const auto at = fields_at(ks, 1.0, 0, 0);
  const auto inside = fields_at(ks, 0.999, 0, 0);
  EXPECT_EQ(std::abs(at[3]) + std::abs(at[4]) + std::abs(at[5]), 0.0);
  EXPECT_GT(std::abs(inside[3]) + std::abs(inside[4]) + std::abs(inside[5]), 0.0);
}

KernelState over_ground(int model, double eps_r = 1, double sigma_lambda = 0) {
  Frame fr;
  KernelState ks = free_space_source(fr, 0.1, 0.001);
  ks.ground.kind = 2;
  ks.ground.model = model;
  ks.ground.reflection_ratio = 1;
  // complex dielectric constant eps_r - j*60*sigma*lambda
  const std::complex<double> epsc(eps_r, -59.96 * sigma_lambda);
  const std::complex<double> z = 1.0 / std::sqrt(epsc);
  ks.ground.impedance_ratio = complex(float(z.real()), float(z.imag()));
  return ks;
}

TEST(ThinWireKernel, perfect_ground_image_cancels_the_tangential_field_on_the_ground) {
  const double pts[][2] = {{0.0, 0.0}, {0.12, -0.2}, {0.5, 0.4}, {-1.5, 2.0}};
  for (double kh : {1e30, 0.5}) {  // integrated kernel and lumped element
    for (const auto& xy : pts) {
      KernelState ks = over_ground(1);
      ks.far_approx_distance = float(kh);
      const auto f = fields_at(ks, xy[0], xy[1], 0.0);
      KernelState fs = ks;
      fs.ground.kind = 1;
      const auto direct = fields_at(fs, xy[0], xy[1], 0.0);
      // the image doubles the normal field and removes the tangential one
      for (int t = 0; t < 3; ++t) {
        const double scale = std::abs(direct[3 * t + 2]) + std::abs(direct[3 * t]) + 1e-30;
        EXPECT_LT(std::abs(f[3 * t]) / scale, 1e-5) << "Ex, term " << t << " at " << xy[0];
        EXPECT_LT(std::abs(f[3 * t + 1]) / scale, 1e-5) << "Ey, term " << t << " at " << xy[0];
        EXPECT_LT(std::abs(f[3 * t + 2] - 2.0 * direct[3 * t + 2]) / scale, 1e-4)
            << "Ez, term " << t << " at " << xy[0];
      }
    }
  }
}

TEST(ThinWireKernel, reflection_coefficient_ground_tends_to_perfect_ground_with_conductivity) {
  const double p[3] = {0.4, 0.3, 0.05};
  const auto perfect = fields_at(over_ground(1), p[0], p[1], p[2]);
  KernelState fs = over_ground(1);
  fs.ground.kind = 1;
  const auto direct = fields_at(fs, p[0], p[1], p[2]);
  double image_size = diff9(perfect, direct);
  double last = 1e30;
  for (double sl : {0.1, 10.0, 1e3, 1e5, 1e7}) {  // sigma*lambda, S
    const auto f = fields_at(over_ground(0, 10.0, sl), p[0], p[1], p[2]);
    const double d = diff9(f, perfect) / image_size;
    EXPECT_LT(d, last) << "sigma*lambda " << sl;
    last = d;
  }
  // |Z| = 1/sqrt(60e7): the coefficients differ from -1/+1 by about 2|Z|
  EXPECT_LT(last, 1e-3);
}

TEST(ThinWireKernel, reflection_coefficients_are_the_fresnel_coefficients) {
  const double eps = 4.0;
  const double n = std::sqrt(eps);
  // Vertical source straight above the observer: normal incidence, both
  // coefficients (1 - Z)/(1 + Z) = (n - 1)/(n + 1) = 1/3 for eps = 4.
  {
    KernelState ks = over_ground(0, eps);
    ks.src_dir_x = ks.src_dir_y = 0;
    ks.src_dir_z = 1;
    KernelState perfect = ks, free = ks;
    perfect.ground.model = 1;
    free.ground.kind = 1;
    for (double z : {0.1, 0.2}) {
      const double x = ks.src_x, y = ks.src_y;
      const auto f = fields_at(ks, x, y, z), fp = fields_at(perfect, x, y, z),
                 f0 = fields_at(free, x, y, z);
      std::array<cd, 9> expect;
      for (int i = 0; i < 9; ++i) expect[i] = f0[i] - (f0[i] - fp[i]) * (1.0 / 3.0);
      EXPECT_LT(diff9(f, expect) / norm9(f0), 1e-5) << "height " << z;
    }
  }
  // Vertical source seen at the Brewster angle (tan theta = n): the image of
  // a vertical element has no field across the plane of incidence, and the
  // vertical coefficient vanishes, so the total field is the direct field.
  {
    KernelState ks = over_ground(0, eps);
    ks.src_dir_x = ks.src_dir_y = 0;
    ks.src_dir_z = 1;
    ks.far_approx_distance = 0.5f;  // lumped element: the field of a point source
    KernelState free = ks;
    free.ground.kind = 1;
    const double zs = ks.src_z, zo = 0.7;
    const double horiz = (zs + zo) * n;  // from the image below the source
    const double x = ks.src_x + 0.6 * horiz, y = ks.src_y + 0.8 * horiz;
    const auto f = fields_at(ks, x, y, zo), f0 = fields_at(free, x, y, zo);
    KernelState perfect = ks;
    perfect.ground.model = 1;
    const double image = diff9(fields_at(perfect, x, y, zo), f0);
    EXPECT_LT(diff9(f, f0) / image, 1e-5);
  }
}

TEST(ThinWireKernel, oblique_reflection_uses_the_fresnel_coefficient_of_each_polarisation) {
  // A point source (lumped element) over a lossy ground, seen at oblique
  // incidence in a vertical plane of azimuth phi. A vertical element gives a
  // field in the plane of incidence (TM), a horizontal element across the
  // plane a field across it (TE); each image field is weighted by its own
  // Fresnel coefficient, with cos(theta) measured from the image.
  const std::complex<double> eps(10.0, -5.0);
  const double phi = 0.7;
  struct Case {
    const char* what;
    double dir[3];
    bool tm;
  };
  const Case cases[] = {{"vertical element, TM", {0, 0, 1}, true},
                        {"horizontal element across the plane, TE", {-std::sin(phi), std::cos(phi), 0}, false}};
  for (const Case& c : cases) {
    for (double elevation : {0.2, 0.6, 1.2}) {  // radians above the horizon, seen from the image
      KernelState ks = over_ground(0);
      const std::complex<double> z = 1.0 / std::sqrt(eps);
      ks.ground.impedance_ratio = complex(float(z.real()), float(z.imag()));
      ks.src_dir_x = float(c.dir[0]);
      ks.src_dir_y = float(c.dir[1]);
      ks.src_dir_z = float(c.dir[2]);
      ks.far_approx_distance = 0.5f;
      const double zs = ks.src_z, dist = 3.0;
      const double zo = dist * std::sin(elevation) - zs;
      const double horiz = dist * std::cos(elevation);
      const double x = ks.src_x + horiz * std::cos(phi), y = ks.src_y + horiz * std::sin(phi);
      KernelState free = ks, perfect = ks;
      free.ground.kind = 1;
      perfect.ground.model = 1;
      const auto f = fields_at(ks, x, y, zo), f0 = fields_at(free, x, y, zo),
                 fp = fields_at(perfect, x, y, zo);
      // Fresnel coefficients (incident field to reflected field)
      const double ct = (zo + zs) / std::hypot(horiz, zo + zs), st2 = 1 - ct * ct;
      const std::complex<double> root = std::sqrt(eps - st2);
      const std::complex<double> gamma_tm = (eps * ct - root) / (eps * ct + root);
      const std::complex<double> gamma_te = (ct - root) / (ct + root);
      // the image pass over a perfect ground is -T: the image current is the
      // mirror of the source (vertical kept, horizontal reversed)
      std::array<cd, 9> expect;
      for (int i = 0; i < 9; ++i) {
        const cd image = f0[i] - fp[i];  // field of the perfect-ground image, subtracted
        expect[i] = c.tm ? f0[i] - gamma_tm * image : f0[i] + gamma_te * image;
      }
      EXPECT_LT(diff9(f, expect) / diff9(fp, f0), 2e-5) << c.what << ", elevation " << elevation;
    }
  }
}

TEST(ThinWireKernel, radial_wire_screen_acts_only_inside_the_screen) {
  // Screen of 20 wires of radius 1e-4 and length 0.3: the ground ratio under
  // it is the parallel combination of the screen impedance and the ground.
  const double p_in[3] = {0.2, -0.1, 0.1}, p_out[3] = {1.5, 1.0, 0.1};
  const double eps = 10, sl = 0.01;
  auto screened = [&] {
    KernelState ks = over_ground(0, eps, sl);
    ks.ground.radial_wire_count = 20;
    ks.ground.screen_length_wl = 0.3f;
    ks.ground.screen_radius_sum_wl = 20 * 1e-4f;
    ks.ground.screen_factor = complex(0.0f, 2367.067f / 20);
    return ks;
  };
  const KernelState plain = over_ground(0, eps, sl);
  // outside: the specular point lies beyond the screen, plain ground
  EXPECT_EQ(diff9(fields_at(screened(), p_out[0], p_out[1], p_out[2]),
                  fields_at(plain, p_out[0], p_out[1], p_out[2])),
            0.0);
  // inside: the same field as a plain ground of the combined ratio
  const KernelState s = screened();
  const double xs = (p_in[0] * s.src_z + s.src_x * p_in[2]) / (s.src_z + p_in[2]);
  const double ys = (p_in[1] * s.src_z + s.src_y * p_in[2]) / (s.src_z + p_in[2]);
  const double rs = std::sqrt(xs * xs + ys * ys + 2e-3 * 2e-3);
  ASSERT_LT(rs, 0.3);
  const cd zs = cd(0, 2367.067 / 20) * rs * std::log(rs / 2e-3);
  const cd zg(plain.ground.impedance_ratio.real(), plain.ground.impedance_ratio.imag());
  const cd zc = zs * zg / (376.73 * zg + zs);
  KernelState combined = plain;
  combined.ground.impedance_ratio = complex(float(zc.real()), float(zc.imag()));
  const auto fs = fields_at(s, p_in[0], p_in[1], p_in[2]);
  EXPECT_LT(diff9(fs, fields_at(combined, p_in[0], p_in[1], p_in[2])) / norm9(fs), 1e-5);
  EXPECT_GT(diff9(fs, fields_at(plain, p_in[0], p_in[1], p_in[2])) / norm9(fs), 1e-3);
}

TEST(ThinWireKernel, near_ground_hook_runs_after_the_image_pass) {
  KernelState ks = over_ground(2);
  static int calls;
  calls = 0;
  ks.near_ground_correction = [](KernelState& k, real, real, real, real) {
    ++calls;
    k.field_const[0] += complex(1000.0f, 0.0f);
  };
  KernelState no_hook = ks;
  no_hook.near_ground_correction = nullptr;
  const auto a = fields_at(ks, 0.3, 0.2, 0.1), b = fields_at(no_hook, 0.3, 0.2, 0.1);
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(std::abs(a[0] - b[0] - 1000.0), 0.0, 1e-2);
}


TEST(ThinWireKernel, extended_kernel_is_the_field_of_a_tube_current) {
  // Current on the surface of a tube of radius b, ring charges at the ends
  // (extended end terms on both ends): the extended kernel carries the
  // first correction in (b/rho)^2 that the filament kernel lacks.
  const double len = 0.1, b = 0.004;
  const Frame fr;
  struct Case {
    const char* where;
    double z, rho;
  };
  const Case cases[] = {{"beside the centre", 0.0, 0.03}, {"over the segment", 0.03, 0.04},
                        {"past end 2", 0.08, 0.03}, {"intermediate", 0.2, 0.15}};
  for (const Case& c : cases) {
    KernelState thin = free_space_source(fr, len, b);
    KernelState ext = thin;
    ext.extended_kernel = 1;
    ext.ext_end1_kind = ext.ext_end2_kind = 0;
    double p[3];
    fr.point(c.z, c.rho, p);
    const TermFields tube = test::line_current_field(0.5 * len, c.z, c.rho, b);
    efld(thin, float(p[0]), float(p[1]), float(p[2]), 0.0f, 1);
    efld(ext, float(p[0]), float(p[1]), float(p[2]), 0.0f, 1);
    const double e_ext[3] = {term_error(ext.field_const, tube.k, fr),
                             term_error(ext.field_sin, tube.s, fr),
                             term_error(ext.field_cos, tube.c, fr)};
    const double e_thin[3] = {term_error(thin.field_const, tube.k, fr),
                              term_error(thin.field_sin, tube.s, fr),
                              term_error(thin.field_cos, tube.c, fr)};
    for (int t = 0; t < 3; ++t) {
      EXPECT_LT(e_ext[t], 1e-3) << c.where << ", term " << t;
      EXPECT_LT(e_ext[t], 0.2 * e_thin[t] + 2e-4) << c.where << ", term " << t;
    }
  }
  // Inside the tube (rho < b) the roles of rho and b are swapped in the end
  // terms: the field at distance rho inside a tube of radius b, axial and
  // radial parts of all three current terms.
  struct Inside {
    const char* where;
    double z, rho;
  };
  for (const Inside& c : {Inside{"inside, over the segment", 0.02, 0.001}, Inside{"inside, near the centre", 0.01, 0.002},
                          Inside{"inside the radius, past end 2", 0.07, 0.001}}) {
    KernelState ext = free_space_source(fr, len, b);
    ext.extended_kernel = 1;
    double p[3];
    fr.point(c.z, c.rho, p);
    efld(ext, float(p[0]), float(p[1]), float(p[2]), 0.0f, 1);
    const TermFields tube = test::line_current_field(0.5 * len, c.z, c.rho, b);
    EXPECT_LT(term_error(ext.field_const, tube.k, fr), 3e-4) << c.where;
    EXPECT_LT(term_error(ext.field_sin, tube.s, fr), 3e-4) << c.where;
    EXPECT_LT(term_error(ext.field_cos, tube.c, fr), 3e-4) << c.where;
  }
}

TEST(ThinWireKernel, extended_kernel_with_plain_ends_stays_finite_on_the_axis) {
  // A plain end term divides its radial parts by the distance from the axis;
  // on the axis they are dropped (their direction is undefined there).
  KernelState ks = free_space_source(Frame(false), 0.1, 0.004);
  ks.extended_kernel = 1;
  ks.ext_end1_kind = 2;
  ks.ext_end2_kind = 2;
  const auto f = fields_at(ks, ks.src_x, ks.src_y + 0.2, ks.src_z);
  for (const cd& v : f) EXPECT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag()));
  // and it is then the filament field on the axis
  KernelState thin = free_space_source(Frame(false), 0.1, 0.004);
  const auto g = fields_at(thin, thin.src_x, thin.src_y + 0.2, thin.src_z);
  EXPECT_LT(diff9(f, g) / norm9(g), 1e-3);
}


TEST(ThinWireKernel, end_term_keeps_its_small_imaginary_part) {
  // D = -(1 + jkR) exp(-jkR) / R^3: its imaginary part (sin kR - kR cos kR)/R^3
  // is kR^3/3 of its parts near the source; reference from the power series
  // (many terms, long double) below kR = 1, the closed form above.
  for (double kr : {1e-5, 1e-3, 0.03, 0.19999, 0.20001, 0.7, 3.0}) {
    const long double x = kr;
    long double sx;
    if (kr < 1) {
      sx = 0;
      long double term = x * x * x / 3;  // (-1)^(n+1) 2n x^(2n+1) / (2n+1)!, n = 1
      for (int n = 1; n < 30; ++n) {
        sx += term;
        term *= -x * x * (2.0L * (n + 1)) / (2.0L * n * (2 * n + 2) * (2 * n + 3));
      }
    } else {
      sx = std::sin(x) - x * std::cos(x);
    }
    const long double r = 0.01L, k = x / r;
    const long double want_im = sx / (r * r * r), want_re = -(std::cos(x) + x * std::sin(x)) / (r * r * r);
    const GxTerms t = gx(0.006, 0.008, static_cast<double>(k));  // R = 0.01
    EXPECT_NEAR(t.d.imag(), static_cast<double>(want_im), 1e-12 * std::abs(static_cast<double>(want_im))) << kr;
    EXPECT_NEAR(t.d.real(), static_cast<double>(want_re), 1e-12 * std::abs(static_cast<double>(want_re))) << kr;
    EXPECT_NEAR(t.g.real(), static_cast<double>(std::cos(x) / r), 1e-12 / r) << kr;
    EXPECT_NEAR(t.g.imag(), static_cast<double>(-std::sin(x) / r), 1e-12 / r) << kr;
  }
}

TEST(ThinWireKernel, integration_at_the_finest_step_notes_it_and_carries_on) {
  // A point 1e-6 wavelengths from the axis of a bare filament: the peak of
  // the integrand is narrower than the finest division, and every step that
  // fails there is noted with the integration variable (2*pi*z).
  KernelState ks = free_space_source(Frame(false), 0.1, 0.001);
  ks.src_x = ks.src_y = ks.src_z = 0;
  ks.src_dir_x = 0;
  ks.src_dir_y = 0;
  ks.src_dir_z = 1;
  Report rep;
  ks.notes.begin(&rep);
  efld(ks, 1e-6f, 0.0f, 0.013f, 0.0f, 1);
  const std::string& text = rep.text();
  ASSERT_FALSE(text.empty());
  std::size_t pos = 0;
  int lines = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    ASSERT_EQ(line.size(), 24u + 10u) << line;
    EXPECT_EQ(line.substr(0, 24), " STEP SIZE LIMITED AT Z=");
    EXPECT_NEAR(std::stod(line.substr(24)), 2 * test::ref_pi * 0.013, 2e-5) << line;
    pos = end + 1;
    ++lines;
  }
  EXPECT_GE(lines, 1);
  for (const auto& v : {ks.field_const[2], ks.field_sin[2], ks.field_cos[2]})
    EXPECT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag()));
}

}  // namespace
}  // namespace kel
