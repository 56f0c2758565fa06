/*
 * Computes the electric and magnetic fields of a surface patch's current, each patch standing as
 * one lumped current element at its centre, plus the integrated field of the four patches around a
 * wire's end. Data passes through the kernel state: set_patch_source loads the source, and the
 * field routines leave the result for t1 in field_const and for t2 in field_sin. unere gives the
 * one pass named by ground_pass and leaves summing to the caller, while hintg sums direct and
 * image fields itself. pcint drives unere over small cells, borrowing the source fields meanwhile.
 */
#include "solver/matrix/patch_kernel.hpp"

#include <cmath>

namespace kel {
namespace {

constexpr fill_real p_two_pi = fill_two_pi;
constexpr fill_real p_four_pi = 2 * fill_two_pi;
constexpr fill_real e_const = free_space_impedance / (8 * fill_pi * fill_pi);  // eta/(8*pi^2) = 4.7713413

using Vec3 = KernelState::Field;

// Fresnel reflection of the image field F of a patch at the ground:
// F = (b*F_x + e*px, b*F_y + e*py, b*F_z), e = (px*F_x + py*F_y)*(a - b).
void reflect_patch_field(Vec3& f, fill_complex a, fill_complex b, fill_real px, fill_real py) {
  // Taken before f[0] and f[1] are overwritten. The part of F along (px, py) ends up scaled by a,
  // everything else by b.
  const fill_complex e = (px * f[0] + py * f[1]) * (a - b);
  f[0] = b * f[0] + e * px;
  f[1] = b * f[1] + e * py;
  f[2] = b * f[2];
}

// The plane of incidence of the image seen along (rx, ry, rz), |r| = r:
// horizontal normal (px, py), cosine of the incidence angle and the root
// sqrt(1 - Z^2 sin^2) of the ground impedance ratio z.
struct Incidence {
  fill_real px = 0, py = 0, cth = 1;
  fill_complex psi{1, 0};
};
Incidence incidence(fill_real rx, fill_real ry, fill_real rz, fill_real r, fill_complex z) {
  Incidence o;
  const fill_real h = std::sqrt(rx * rx + ry * ry);
  // Straight above the image the horizontal normal is undefined, so the defaults stand: cth = psi
  // = 1 makes a and b both (z - 1)/(z + 1), e vanishes and the direction no longer matters.
  if (h > 1.0E-6) {
    o.px = -ry / h;
    o.py = rx / h;
    o.cth = rz / r;
    o.psi = std::sqrt(1.0 - z * z * (1.0 - o.cth * o.cth));
  }
  return o;
}

}  // namespace

// Overwrites the same position and direction fields that a wire source uses, so it must run again
// whenever the source changes. ground_pass is left as it was.
void set_patch_source(KernelState& ks, const StructureTables& g, int p) {
  const int k = g.patch_slot(p);
  ks.src_patch_area = g.patch_area[k];
  ks.src_x = g.patch_x[k];
  ks.src_y = g.patch_y[k];
  ks.src_z = g.patch_z[k];
  ks.src_dir_x = g.patch_t1x[k];
  ks.src_dir_y = g.patch_t1y[k];
  ks.src_dir_z = g.patch_t1z[k];
  ks.src_t2x = g.patch_t2x[k];
  ks.src_t2y = g.patch_t2y[k];
  ks.src_t2z = g.patch_t2z[k];
}

void unere(KernelState& ks, fill_real x, fill_real y, fill_real z) {
  fill_real zs = ks.src_z, a3 = ks.src_dir_z, b3 = ks.src_t2z;
  // The image is built by mirroring centre and tangents in the plane z = 0; the reflection factors
  // follow at the end.
  if (ks.ground_pass == 2) {
    zs = -zs;
    a3 = -a3;
    b3 = -b3;
  }
  const fill_real t1[3] = {ks.src_dir_x, ks.src_dir_y, a3};
  const fill_real t2[3] = {ks.src_t2x, ks.src_t2y, b3};
  const fill_real rv[3] = {x - ks.src_x, y - ks.src_y, z - zs};
  const fill_real r2 = rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2];
  // Within 1e-10 wavelengths of the source the field is set to zero, which keeps the divisions by
  // r^3 and r^5 finite.
  if (r2 <= 1.0E-20) {
    ks.field_const = {};
    ks.field_sin = {};
    return;
  }
  const fill_real r = std::sqrt(r2);
  const fill_real t = -p_two_pi * r;
  // -j*exp(-j*k*r) times eta/(8*pi^2) times the area
  const fill_complex e = fill_complex(std::sin(t), -std::cos(t)) * (e_const * ks.src_patch_area);
  // q1 weighs the part along the tangent, q2 the part along the line of sight. For large t the t*t
  // terms dominate and the two cancel along rv, leaving a transverse field.
  const fill_complex q1 = fill_complex(t * t - 1.0, t) * e / (r2 * r);
  const fill_complex q2 = fill_complex(3.0 - t * t, -3.0 * t) * e / (r2 * r2 * r);
  const fill_real d1 = t1[0] * rv[0] + t1[1] * rv[1] + t1[2] * rv[2];
  const fill_real d2 = t2[0] * rv[0] + t2[1] * rv[1] + t2[2] * rv[2];
  for (int c = 0; c < 3; ++c) {
    ks.field_const[c] = q1 * t1[c] + q2 * d1 * rv[c];
    ks.field_sin[c] = q1 * t2[c] + q2 * d2 * rv[c];
  }
  if (ks.ground_pass == 1) return;
  // With the mirrored tangents, negating the whole field amounts to reversing the horizontal
  // current and keeping the vertical one.
  if (ks.ground.model == 1) {
    for (int c = 0; c < 3; ++c) {
      ks.field_const[c] = -ks.field_const[c];
      ks.field_sin[c] = -ks.field_sin[c];
    }
    return;
  }
  const fill_complex zr = ks.ground.impedance_ratio;
  const Incidence in = incidence(rv[0], rv[1], rv[2], r, zr);
  const fill_complex a = (zr * in.cth - in.psi) / (zr * in.cth + in.psi);
  const fill_complex b = -(in.cth - zr * in.psi) / (in.cth + zr * in.psi);
  reflect_patch_field(ks.field_const, a, b, in.px, in.py);
  reflect_patch_field(ks.field_sin, a, b, in.px, in.py);
}

// Overwrites field_const and field_sin with the total over the passes, and uses field_cos as
// scratch. ground_pass is neither read nor changed.
void hintg(KernelState& ks, fill_real x, fill_real y, fill_real z) {
  const fill_real dx = x - ks.src_x, dy = y - ks.src_y;
  ks.field_const = {};
  ks.field_sin = {};
  fill_real f = -1.0;
  for (int pass = 1; pass <= ks.ground.kind; ++pass) {
    // f is +1 in the direct pass and -1 in the image pass; it flips before the distance test, so a
    // skipped pass cannot upset the sign.
    f = -f;
    const fill_real rv[3] = {dx, dy, z - f * ks.src_z};
    const fill_real r2 = rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2];
    // At the patch's own centre only the direct pass drops out; the image is still added. cmss
    // supplies the self term of 0.5 separately.
    if (r2 < 1.0E-20) continue;
    const fill_real r = std::sqrt(r2);
    const fill_real k = p_two_pi * r;
    const fill_real ck = std::cos(k), sk = std::sin(k);
    // -(1 + j*k*r) exp(-j*k*r) / (4*pi*r^3) times the area
    const fill_complex g = -(fill_complex(ck, -sk) + k * fill_complex(sk, ck)) / (p_four_pi * r2 * r) *
                           ks.src_patch_area;
    Vec3& gr = ks.field_cos;
    for (int c = 0; c < 3; ++c) gr[c] = g * rv[c];
    const fill_real t1[3] = {ks.src_dir_x, ks.src_dir_y, f * ks.src_dir_z};
    const fill_real t2[3] = {ks.src_t2x, ks.src_t2y, f * ks.src_t2z};
    // Cross products of the gradient vector with each tangent.
    Vec3 f1 = {gr[1] * t1[2] - gr[2] * t1[1], gr[2] * t1[0] - gr[0] * t1[2], gr[0] * t1[1] - gr[1] * t1[0]};
    Vec3 f2 = {gr[1] * t2[2] - gr[2] * t2[1], gr[2] * t2[0] - gr[0] * t2[2], gr[0] * t2[1] - gr[1] * t2[0]};
    if (pass == 2) {
      if (ks.ground.model == 1) {
        for (int c = 0; c < 3; ++c) {
          f1[c] = -f1[c];
          f2[c] = -f2[c];
        }
      } else {
        const fill_complex zr = ks.ground.impedance_ratio;
        Incidence in = incidence(dx, dy, rv[2], r, zr);
        const fill_complex a = (zr * in.cth - in.psi) / (zr * in.cth + in.psi);
        const fill_complex b = -(in.cth - zr * in.psi) / (in.cth + zr * in.psi);
        // the magnetic image takes the coefficients the other way round
        reflect_patch_field(f1, b, a, in.px, in.py);
        reflect_patch_field(f2, b, a, in.px, in.py);
      }
    }
    for (int c = 0; c < 3; ++c) {
      ks.field_const[c] += f1[c];
      ks.field_sin[c] += f2[c];
    }
  }
}

// Expects the first patch of the group as source, with non-zero area. Its tangents and area serve
// for all four patches. e[0..3] receive the t1 currents of the four patches, e[4..7] the t2
// currents, e[8] the connection current.
void pcint(KernelState& ks, fill_real x, fill_real y, fill_real z, fill_real tx, fill_real ty, fill_real tz,
           PatchConnectionField& e) {
  constexpr int cells = 10;
  const fill_real xs = ks.src_x, ys = ks.src_y, zs = ks.src_z, area = ks.src_patch_area;
  // d is half a patch side. The square covered is 4d wide, so a cell side c is 0.4d.
  const fill_real d = 0.5 * std::sqrt(area);
  const fill_real c = 4.0 * d / cells;
  const fill_real w = 1.0 / area;
  const fill_real v = 1.0 / (2.0 * p_two_pi * d);
  const fill_real t1[3] = {ks.src_dir_x, ks.src_dir_y, ks.src_dir_z};
  const fill_real t2[3] = {ks.src_t2x, ks.src_t2y, ks.src_t2z};
  // the connection point: the common corner of the four patches
  const fill_real x0 = xs - d * (t1[0] + t2[0]);
  const fill_real y0 = ys - d * (t1[1] + t2[1]);
  const fill_real z0 = zs - d * (t1[2] + t2[2]);
  e.fill(fill_complex(0, 0));
  // unere scales its field by this area, so each call returns the contribution of one cell.
  ks.src_patch_area = c * c;
  ks.ground_pass = 1;
  for (int i = 0; i < cells; ++i) {
    // Runs from 1.8d down to -1.8d. With an even number of cells the midpoints miss zero, the
    // nearest being 0.2d away, so m below is never zero.
    const fill_real s1 = 2.0 * d - 0.5 * c - i * c;
    for (int k = 0; k < cells; ++k) {
      const fill_real s2 = 2.0 * d - 0.5 * c - k * c;
      ks.src_x = x0 + s1 * t1[0] + s2 * t2[0];
      ks.src_y = y0 + s1 * t1[1] + s2 * t2[1];
      ks.src_z = z0 + s1 * t1[2] + s2 * t2[2];
      unere(ks, x, y, z);
      const fill_complex a = ks.field_const[0] * tx + ks.field_const[1] * ty + ks.field_const[2] * tz;
      const fill_complex b = ks.field_sin[0] * tx + ks.field_sin[1] * ty + ks.field_sin[2] * tz;
      // Bilinear weights that sum to 1 and spread the patch currents over the square. At s1 = s2 =
      // d, the first patch's centre, g1 = 4d^2/4d^2 = 1 and the others are 0; beyond the centres
      // some turn negative.
      const fill_real g1 = (d + s1) * (d + s2) * w;
      const fill_real g2 = (d - s1) * (d + s2) * w;
      const fill_real g3 = (d - s1) * (d - s2) * w;
      const fill_real g4 = (d + s1) * (d - s2) * w;
      const fill_real m = p_two_pi * (s1 * s1 + s2 * s2);
      // Radial current of a unit source, less its own interpolation from the four centres. At s1 =
      // s2 = d both terms are 1/(4*pi*d), so f1 = 0: the connection current adds nothing at the
      // centres, where the patch unknowns already fix the current.
      const fill_real f1 = s1 / m - (g1 - g2 - g3 + g4) * v;
      const fill_real f2 = s2 / m - (g1 + g2 - g3 - g4) * v;
      e[0] += a * g1;
      e[1] += a * g2;
      e[2] += a * g3;
      e[3] += a * g4;
      e[4] += b * g1;
      e[5] += b * g2;
      e[6] += b * g3;
      e[7] += b * g4;
      e[8] += a * f1 + b * f2;
    }
  }
  // cmsw may go on to the image pass with the same source, so the patch has to be put back.
  // ground_pass stays at 1, and the field arrays hold the last cell's values.
  ks.src_x = xs;
  ks.src_y = ys;
  ks.src_z = zs;
  ks.src_patch_area = area;
}

}  // namespace kel
