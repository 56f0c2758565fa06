// Patch field kernels against independent computations: the fields of a
// small uniform current sheet integrated numerically from its vector
// potential (E = eta/(4 pi) (-jk A + grad div A / (jk)), H = curl A / (4 pi),
// derivatives by central differences), the ground image against the
// boundary conditions on a perfect ground, and the four connection patches
// of pcint against the square they cover.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>

#include "solver/matrix/hsfld.hpp"
#include "solver/matrix/kernel.hpp"
#include "solver/matrix/patch_kernel.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;
using V3 = std::array<cd, 3>;
constexpr double pi = 3.14159265358979323846;
constexpr double k = 2 * pi;
constexpr double eta = 376.73;

struct Sheet {
  double c[3];       // centre
  double t1[3], t2[3];
  double side;       // square side (wavelengths)
};

// psi(r) = integral over the square of exp(-jkR)/R, 12 x 12 Gauss points.
cd psi(const Sheet& s, const double r[3]) {
  static const double xg[6] = {0.1252334085114689, 0.3678314989981802, 0.5873179542866175,
                               0.7699026741943047, 0.9041172563704749, 0.9815606342467192};
  static const double wg[6] = {0.2491470458134028, 0.2334925365383548, 0.2031674267230659,
                               0.1600783285433462, 0.1069393259953184, 0.0471753363865118};
  cd sum = 0;
  for (int i = 0; i < 12; ++i) {
    const double u = (i < 6 ? -xg[5 - i] : xg[i - 6]) * 0.5 * s.side, wu = wg[i < 6 ? 5 - i : i - 6];
    for (int j = 0; j < 12; ++j) {
      const double v = (j < 6 ? -xg[5 - j] : xg[j - 6]) * 0.5 * s.side, wv = wg[j < 6 ? 5 - j : j - 6];
      double d2 = 0;
      for (int m = 0; m < 3; ++m) {
        const double d = r[m] - (s.c[m] + u * s.t1[m] + v * s.t2[m]);
        d2 += d * d;
      }
      const double R = std::sqrt(d2);
      sum += wu * wv * std::exp(cd(0, -k * R)) / R;
    }
  }
  return sum * (0.25 * s.side * s.side);
}

// Electric and magnetic field at r of a unit surface current along t.
struct SheetField {
  V3 e, h;
};
SheetField sheet_field(const Sheet& s, const double r[3], const double t[3]) {
  const double h = 1e-3 * 0.05;
  auto at = [&](int a, double da, int b, double db) {
    double q[3] = {r[0], r[1], r[2]};
    q[a] += da;
    q[b] += db;
    return psi(s, q);
  };
  // gradient and Hessian of psi
  cd grad[3], hess[3][3];
  for (int a = 0; a < 3; ++a) {
    grad[a] = (at(a, h, a, 0) - at(a, -h, a, 0)) / (2 * h);
    for (int b = 0; b < 3; ++b) {
      if (a == b) {
        hess[a][a] = (at(a, h, a, 0) - 2.0 * psi(s, r) + at(a, -h, a, 0)) / (h * h);
      } else {
        hess[a][b] = (at(a, h, b, h) - at(a, h, b, -h) - at(a, -h, b, h) + at(a, -h, b, -h)) / (4 * h * h);
      }
    }
  }
  const cd p = psi(s, r);
  SheetField f;
  for (int a = 0; a < 3; ++a) {
    cd hd = 0;
    for (int b = 0; b < 3; ++b) hd += hess[a][b] * t[b];
    f.e[a] = eta / (4 * pi) * (cd(0, -k) * p * t[a] + hd / cd(0, k));
  }
  // H = grad psi x t / (4 pi)
  f.h[0] = (grad[1] * t[2] - grad[2] * t[1]) / (4 * pi);
  f.h[1] = (grad[2] * t[0] - grad[0] * t[2]) / (4 * pi);
  f.h[2] = (grad[0] * t[1] - grad[1] * t[0]) / (4 * pi);
  return f;
}

// Error of a kernel field against its reference, relative to the size of
// the fields of both currents (one of them vanishes at some points).
double rel_error(const KernelState::Field& f, const V3& ref, const V3& other) {
  double d = 0, n = 0;
  for (int a = 0; a < 3; ++a) {
    d += std::norm(cd(f[a].real(), f[a].imag()) - ref[a]);
    n += std::norm(ref[a]) + std::norm(other[a]);
  }
  return std::sqrt(d / n);
}

// A tilted square patch of side 0.0025 wavelength.
Sheet tilted_sheet() {
  Sheet s{{0.1, -0.05, 0.2}, {}, {}, 0.0025};
  const double a[3] = {0.6, 0.0, 0.8}, b[3] = {0.0, 1.0, 0.0};
  for (int m = 0; m < 3; ++m) {
    s.t1[m] = a[m];
    s.t2[m] = b[m];
  }
  return s;
}

KernelState source_of(const Sheet& s, int ground_kind = 1, int ground_model = 0) {
  KernelState ks;
  ks.src_x = s.c[0];
  ks.src_y = s.c[1];
  ks.src_z = s.c[2];
  ks.src_dir_x = s.t1[0];
  ks.src_dir_y = s.t1[1];
  ks.src_dir_z = s.t1[2];
  ks.src_t2x = s.t2[0];
  ks.src_t2y = s.t2[1];
  ks.src_t2z = s.t2[2];
  ks.src_patch_area = s.side * s.side;
  ks.ground.kind = ground_kind;
  ks.ground.model = ground_model;
  return ks;
}

// unere and hintg are the fields of the sheet, near (reactive) and far
// (radiating), in the patch plane, along its normal and off axis.
TEST(PatchKernel, fields_of_both_currents_match_the_integrated_current_sheet) {
  const Sheet s = tilted_sheet();
  struct Point {
    const char* where;
    double off[3];
  };
  const Point points[] = {
      {"near, along the normal", {-0.064, 0.0, 0.048}},
      {"near, in the plane along t1", {0.06, 0.0, 0.08}},
      {"near, in the plane along t2", {0.0, 0.09, 0.0}},
      {"intermediate, off axis", {0.2, -0.3, 0.1}},
      {"far", {1.5, 2.0, -1.2}},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.where);
    const double r[3] = {s.c[0] + p.off[0], s.c[1] + p.off[1], s.c[2] + p.off[2]};
    KernelState ks = source_of(s);
    const SheetField f1 = sheet_field(s, r, s.t1), f2 = sheet_field(s, r, s.t2);
    unere(ks, r[0], r[1], r[2]);
    EXPECT_LT(rel_error(ks.field_const, f1.e, f2.e), 1e-3);
    EXPECT_LT(rel_error(ks.field_sin, f2.e, f1.e), 1e-3);
    hintg(ks, r[0], r[1], r[2]);
    EXPECT_LT(rel_error(ks.field_const, f1.h, f2.h), 1e-3);
    EXPECT_LT(rel_error(ks.field_sin, f2.h, f1.h), 1e-3);
  }
  // at the patch centre itself the point source gives nothing
  KernelState ks = source_of(s);
  unere(ks, s.c[0], s.c[1], s.c[2]);
  EXPECT_EQ(std::abs(ks.field_const[0]) + std::abs(ks.field_sin[2]), 0.0);
}

// Over a perfect ground the direct and image fields leave no tangential
// electric and no normal magnetic field on the ground plane; a ground of
// vanishing impedance ratio gives the same image through the Fresnel
// coefficients.
TEST(PatchKernel, ground_image_meets_the_perfect_conductor_conditions) {
  const Sheet s = tilted_sheet();
  const double pts[][2] = {{0.3, 0.1}, {-0.05, 0.02}, {1.2, -0.7}};
  struct Ground {
    const char* name;
    int model;
    complex zr;
  };
  const Ground grounds[] = {{"perfect", 1, {0.3f, 0.1f}}, {"vanishing impedance", 0, {1e-8f, -1e-8f}}};
  for (const Ground& gr : grounds) {
    SCOPED_TRACE(gr.name);
    for (const auto& p : pts) {
      KernelState ks = source_of(s, 2, gr.model);
      ks.ground.impedance_ratio = gr.zr;
      ks.ground_pass = 1;
      unere(ks, p[0], p[1], 0.0);
      const KernelState::Field d1 = ks.field_const, d2 = ks.field_sin;
      ks.ground_pass = 2;
      unere(ks, p[0], p[1], 0.0);
      for (int a = 0; a < 2; ++a) {
        EXPECT_LT(std::abs(d1[a] + ks.field_const[a]), 1e-5 * std::abs(d1[2]) + 1e-12);
        EXPECT_LT(std::abs(d2[a] + ks.field_sin[a]), 1e-5 * std::abs(d1[2]) + 1e-12);
      }
      // the normal field doubles
      EXPECT_NEAR(std::abs(d1[2] + ks.field_const[2]), 2 * std::abs(d1[2]), 1e-5 * std::abs(d1[2]));
      hintg(ks, p[0], p[1], 0.0);
      const double scale = std::abs(ks.field_const[0]) + std::abs(ks.field_const[1]);
      EXPECT_LT(std::abs(ks.field_const[2]), 1e-5 * scale);
      EXPECT_LT(std::abs(ks.field_sin[2]), 1e-5 * scale);
    }
  }
}

// Over a lossy ground the image of a patch current is that of a short
// wire carrying the same moment: the image parts of unere and hintg equal
// those of the thin-wire kernels (efld, hsfld) for a segment of length L
// along t1 or t2, scaled from the moment L to the moment A.
TEST(PatchKernel, lossy_ground_image_is_that_of_a_short_wire_of_equal_moment) {
  const Sheet s = tilted_sheet();
  const double len = 0.002;
  const complex zr = complex(1.0f, 0.0f) / std::sqrt(complex(10.0f, -18.0f));  // eps_r 10, lossy
  const double pts[][3] = {{0.5, 0.3, 0.2}, {-0.4, 0.2, 0.05}, {1.5, -1.0, 0.6}};
  for (const auto& p : pts) {
    SCOPED_TRACE(p[0]);
    for (int comp = 0; comp < 2; ++comp) {
      const double* t = comp == 0 ? s.t1 : s.t2;
      KernelState wire;
      wire.src_x = s.c[0];
      wire.src_y = s.c[1];
      wire.src_z = s.c[2];
      wire.src_dir_x = t[0];
      wire.src_dir_y = t[1];
      wire.src_dir_z = t[2];
      wire.src_seg_length = len;
      wire.src_radius = 1e-5;
      wire.far_approx_distance = 1e30f;
      wire.ground.model = 0;
      wire.ground.impedance_ratio = zr;
      auto image_of = [&](auto kernel) {
        wire.ground.kind = 1;
        kernel();
        const KernelState::Field direct = wire.field_const;
        wire.ground.kind = 2;
        kernel();
        KernelState::Field im;
        for (int a = 0; a < 3; ++a) im[a] = (wire.field_const[a] - direct[a]) / len;
        return im;
      };
      const KernelState::Field we = image_of([&] { efld(wire, real(p[0]), real(p[1]), real(p[2]), 0, 1); });
      const KernelState::Field wh = image_of([&] { hsfld(wire, real(p[0]), real(p[1]), real(p[2]), 0); });

      KernelState ks = source_of(s, 2, 0);
      ks.ground.impedance_ratio = zr;
      ks.ground_pass = 2;
      unere(ks, p[0], p[1], p[2]);
      const KernelState::Field pe = comp == 0 ? ks.field_const : ks.field_sin;
      KernelState direct = source_of(s, 1, 0);
      hintg(direct, p[0], p[1], p[2]);
      hintg(ks, p[0], p[1], p[2]);
      const KernelState::Field& all = comp == 0 ? ks.field_const : ks.field_sin;
      const KernelState::Field& dir = comp == 0 ? direct.field_const : direct.field_sin;
      const double area = s.side * s.side;
      double de = 0, ne = 0, dh = 0, nh = 0;
      for (int a = 0; a < 3; ++a) {
        de += std::norm(pe[a] / area - we[a]);
        ne += std::norm(we[a]);
        dh += std::norm((all[a] - dir[a]) / area - wh[a]);
        nh += std::norm(wh[a]);
      }
      EXPECT_LT(std::sqrt(de / ne), 2e-3) << comp;
      EXPECT_LT(std::sqrt(dh / nh), 2e-3) << comp;
    }
  }
}

// The four bilinear weights of the connection patches add up to one at
// every cell, so their t1 (t2) fields add up to the field of a uniform
// current over the whole square; and at the centre of the first patch its
// weight is one and the others' zero.
TEST(PatchKernel, connection_patches_add_up_to_the_uniform_square) {
  // first of the four sub-patches of a square of side 0.1 around the origin,
  // tangents x and y
  const double d = 0.025;
  Sheet first{{d, d, 0.0}, {1, 0, 0}, {0, 1, 0}, 2 * d};
  const Sheet whole{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4 * d};
  struct Obs {
    const char* where;
    double r[3], t[3];
  };
  const Obs obs[] = {
      {"near, above the connection", {0.01, 0.02, 0.05}, {0.6, 0, 0.8}},
      {"oblique segment", {0.08, -0.03, 0.12}, {0.6, 0, 0.8}},
      {"far", {1.0, 0.5, 0.7}, {0, 0.6, 0.8}},
  };
  for (const Obs& o : obs) {
    SCOPED_TRACE(o.where);
    KernelState ks = source_of(first);
    PatchConnectionField e;
    pcint(ks, o.r[0], o.r[1], o.r[2], o.t[0], o.t[1], o.t[2], e);
    EXPECT_EQ(ks.src_x, first.c[0]);  // source restored
    EXPECT_EQ(ks.src_patch_area, first.side * first.side);
    const SheetField f1 = sheet_field(whole, o.r, whole.t1), f2 = sheet_field(whole, o.r, whole.t2);
    cd r1 = 0, r2 = 0;
    for (int a = 0; a < 3; ++a) {
      r1 += f1.e[a] * o.t[a];
      r2 += f2.e[a] * o.t[a];
    }
    const fill_complex s1 = e[0] + e[1] + e[2] + e[3], s2 = e[4] + e[5] + e[6] + e[7];
    const double scale = std::abs(r1) + std::abs(r2);
    // midpoint rule over 10 x 10 cells against Gauss
    EXPECT_LT(std::abs(cd(s1) - r1), 2e-2 * scale);
    EXPECT_LT(std::abs(cd(s2) - r2), 2e-2 * scale);
  }
}

}  // namespace
}  // namespace kel
