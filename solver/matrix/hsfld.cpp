/*
 * Finds the magnetic field of a source segment by passing the geometry down and the field back up.
 * hsfld reduces the observation point to an axial and a radial distance, hsflx returns the
 * azimuthal field of the three currents, and hfk supplies the one part that needs numerical
 * integration. hsfld then turns the result into Cartesian components in the kernel state. The
 * direct pass assigns these and the image pass subtracts from them, so their order is fixed.
 */
#include "solver/matrix/hsfld.hpp"

#include <cmath>

#include "shared/format.hpp"
#include "solver/matrix/kernel.hpp"
#include "solver/matrix/romberg.hpp"

namespace kel {
namespace {

constexpr fill_real h_two_pi = fill_two_pi;
constexpr fill_real h_eight_pi = 4 * fill_two_pi;

// Integration state of hfk/gh: 2*pi times the axial coordinate of the
// observation point and (2*pi*rho)^2.
struct HkState {
  fill_real hk_axial = 0;
  fill_real hk_radial_sq = 0;
};

struct GhTerms {
  fill_real hr, hi;
};

GhTerms gh(const HkState& st, fill_real t) {
  const fill_real d = t - st.hk_axial;
  const fill_real s = d * d + st.hk_radial_sq;
  const fill_real r = std::sqrt(s);
  const fill_real sr = std::sin(r), cr = std::cos(r);
  return {sr / s + cr / (s * r), cr / s - sr / (s * r)};
}

}  // namespace

HfkResult hfk(KernelState& ks, fill_real l1, fill_real l2, fill_real rhok, fill_real zk) {
  HkState st;
  st.hk_axial = zk;
  st.hk_radial_sq = rhok * rhok;
  const RealPair sum = romberg_pair(
      [&st](fill_real t) {
        const GhTerms g = gh(st, t);
        return RealPair{g.hr, g.hi};
      },
      l1, l2, &ks.notes);
  // The factor 0.5 is 2*pi/(4*pi): with lengths scaled by the wave number, one wave number is left
  // over against the 4*pi of the field of a current element.
  return {sum.a * 0.5 * rhok, sum.b * 0.5 * rhok};
}

FilamentHField hsflx(KernelState& ks, fill_real s, fill_real rho, fill_real zp) {
  FilamentHField f{};
  // On the axis the azimuthal field is zero by symmetry, and the closed form below divides by rho.
  if (rho < 1.0e-10) return f;
  // The point is mirrored to z >= 0, so z1 stays positive for s > 0. The constant and cosine
  // currents are even along the segment and their fields do not change; the sine current is odd,
  // so hs takes the sign sigma.
  fill_real z, sigma;
  if (zp < 0.0) {
    z = -zp;
    sigma = -1.0;
  } else {
    z = zp;
    sigma = 1.0;
  }
  const fill_real h = 0.5 * s;
  const fill_real z1 = z + h;
  const fill_real z2 = z - h;
  // Chooses the branch: on the axis beyond the end the bracket of the closed form cancels to zero
  // while fac grows as 1/rho. With s = 0.1, z = 1.05 and rho = 0.0005, z2 is 1 and q is 0.0005, so
  // the expansion linear in rho is used. Beside the segment q is set to 1.
  const fill_real q = z2 >= 1.0e-7 ? rho / z2 : 1.0;
  const fill_real dk = h_two_pi * h;
  const fill_real cdk = std::cos(dk), sdk = std::sin(dk);
  const HfkResult in = hfk(ks, -dk, dk, h_two_pi * rho, h_two_pi * z);
  f.hk = fill_complex(in.hr, in.hi);
  if (q >= 1.0e-3) {
    // general case: closed form in the end-point distances
    const fill_real r1 = std::sqrt(rho * rho + z1 * z1);
    const fill_real r2 = std::sqrt(rho * rho + z2 * z2);
    const fill_complex e1(std::cos(h_two_pi * r1), -std::sin(h_two_pi * r1));
    const fill_complex e2(std::cos(h_two_pi * r2), -std::sin(h_two_pi * r2));
    const fill_complex u1 = z1 * e1 / r1;
    const fill_complex u2 = z2 * e2 / r2;
    const fill_complex jsd(0.0, sdk), jcd(0.0, cdk);
    fill_complex hs = sigma * (cdk * (e2 - e1) - jsd * (u2 + u1));
    fill_complex hc = -sdk * (e2 + e1) - jcd * (u2 - u1);
    const fill_complex fac = fill_complex(0.0, -1.0) / (2.0 * h_two_pi * rho);
    f.hs = hs * fac;
    f.hc = hc * fac;
  } else {
    // observation point near the axis beyond the segment end
    const fill_complex e1 = fill_complex(cdk, sdk) / (z2 * z2);
    // The names are crossed here: e1 belongs to the near end z2, e2 to the far end z1.
    const fill_complex e2 = fill_complex(cdk, -sdk) / (z1 * z1);
    const fill_real u = h_two_pi * (1.0 / z1 - 1.0 / z2);
    const fill_complex w = fill_complex(std::cos(h_two_pi * z), -std::sin(h_two_pi * z)) * rho / h_eight_pi;
    f.hs = sigma * w * (u + (e1 + e2) * sdk);
    f.hc = w * (fill_complex(0.0, -u) + (e1 - e2) * cdk);
  }
  return f;
}

void hsfld(KernelState& ks, real x_obs, real y_obs, real z_obs, real obs_radius) {
  const fill_real x = x_obs, y = y_obs, z = z_obs, b = obs_radius;
  const fill_real dx = x - ks.src_x, dy = y - ks.src_y;
  fill_real f = -1.0;
  for (int pass = 1; pass <= ks.ground.kind; ++pass) {
    f = -f;
    const fill_real ddx = ks.src_dir_x, ddy = ks.src_dir_y, ddz = f * ks.src_dir_z;
    const fill_real dz = z - f * ks.src_z;
    const fill_real zp = dx * ddx + dy * ddy + dz * ddz;
    const fill_real qx = dx - zp * ddx, qy = dy - zp * ddy, qz = dz - zp * ddz;
    const fill_real rho = std::sqrt(qx * qx + qy * qy + qz * qz + b * b);
    // The direct pass must still write zeros, because the image pass subtracts from these fields.
    if (rho <= 1.0e-10) {
      if (pass == 1) {
        ks.field_const = {};
        ks.field_sin = {};
        ks.field_cos = {};
      }
      continue;
    }
    // rho includes obs_radius, so this vector is shorter than 1 when the radius counts. On the
    // source axis itself q is 0 and the field vanishes.
    const fill_real ux = qx / rho, uy = qy / rho, uz = qz / rho;
    // azimuthal unit vector d x q
    const fill_real phx = ddy * uz - ddz * uy;
    const fill_real phy = ddz * ux - ddx * uz;
    const fill_real phz = ddx * uy - ddy * ux;
    const FilamentHField h = hsflx(ks, ks.src_seg_length, rho, zp);
    if (pass == 1) {
      ks.field_const = {h.hk * phx, h.hk * phy, h.hk * phz};
      ks.field_sin = {h.hs * phx, h.hs * phy, h.hs * phz};
      ks.field_cos = {h.hc * phx, h.hc * phy, h.hc * phz};
      continue;
    }
    fill_complex wx, wy, wz;
    if (ks.ground.model == 1) {
      wx = phx;
      wy = phy;
      wz = phz;
    } else {
      const fill_real r = std::sqrt(zp * zp + rho * rho);
      const SpecularReflection sr = specular_reflection(ks, x, y, z, dx, dy, dz, r);
      const fill_real px = sr.px, py = sr.py;
      const fill_complex rv = sr.rv, rh = sr.rh;
      // The part of the magnetic field along (px, py) is weighted with rv and the rest with rh,
      // the reverse of the electric field.
      const fill_complex g = (px * phx + py * phy) * (rv - rh);
      wx = g * px + rh * phx;
      wy = g * py + rh * phy;
      wz = rh * phz;
    }
    ks.field_const[0] -= h.hk * wx;
    ks.field_const[1] -= h.hk * wy;
    ks.field_const[2] -= h.hk * wz;
    ks.field_sin[0] -= h.hs * wx;
    ks.field_sin[1] -= h.hs * wy;
    ks.field_sin[2] -= h.hs * wz;
    ks.field_cos[0] -= h.hc * wx;
    ks.field_cos[1] -= h.hc * wy;
    ks.field_cos[2] -= h.hc * wz;
  }
}

}  // namespace kel
