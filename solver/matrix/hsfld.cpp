#include "solver/matrix/hsfld.hpp"

#include <cmath>

#include "shared/convergence.hpp"
#include "shared/format.hpp"
#include "solver/matrix/romberg.hpp"

namespace kel {
namespace {

constexpr real h_two_pi = 6.2831853f;
constexpr real h_eight_pi = 25.132741f;
constexpr real eta = 376.73f;


// Integration state of hfk/gh: 2*pi times the axial coordinate of the
// observation point and (2*pi*rho)^2.
struct HkState {
  real hk_axial = 0;
  real hk_radial_sq = 0;
};

struct GhTerms {
  real hr, hi;
};

GhTerms gh(const HkState& st, real t) {
  const real d = t - st.hk_axial;
  const real s = d * d + st.hk_radial_sq;
  const real r = std::sqrt(s);
  const real sr = std::sin(r), cr = std::cos(r);
  return {sr / s + cr / (s * r), cr / s - sr / (s * r)};
}

}  // namespace

HfkResult hfk(KernelState& ks, real l1, real l2, real rhok, real zk) {
  HkState st;
  st.hk_axial = zk;
  st.hk_radial_sq = rhok * rhok;
  const RealPair sum = romberg_pair(
      [&st](real t) {
        const GhTerms g = gh(st, t);
        return RealPair{g.hr, g.hi};
      },
      l1, l2, ks.note_report);
  return {sum.a * 0.5f * rhok, sum.b * 0.5f * rhok};
}

FilamentHField hsflx(KernelState& ks, real s, real rho, real zp) {
  FilamentHField f{};
  if (rho < 1.0e-10f) return f;
  real z, sigma;
  if (zp < 0.0f) {
    z = -zp;
    sigma = -1.0f;
  } else {
    z = zp;
    sigma = 1.0f;
  }
  const real h = 0.5f * s;
  const real z1 = z + h;
  const real z2 = z - h;
  const real q = z2 >= 1.0e-7f ? rho / z2 : 1.0f;
  const real dk = h_two_pi * h;
  const real cdk = std::cos(dk), sdk = std::sin(dk);
  const HfkResult in = hfk(ks, -dk, dk, h_two_pi * rho, h_two_pi * z);
  f.hk = complex(in.hr, in.hi);
  if (q >= 1.0e-3f) {
    // general case: closed form in the end-point distances
    const real r1 = std::sqrt(rho * rho + z1 * z1);
    const real r2 = std::sqrt(rho * rho + z2 * z2);
    const complex e1(std::cos(h_two_pi * r1), -std::sin(h_two_pi * r1));
    const complex e2(std::cos(h_two_pi * r2), -std::sin(h_two_pi * r2));
    const complex u1 = z1 * e1 / r1;
    const complex u2 = z2 * e2 / r2;
    const complex jsd(0.0f, sdk), jcd(0.0f, cdk);
    complex hs = sigma * (cdk * (e2 - e1) - jsd * (u2 + u1));
    complex hc = -sdk * (e2 + e1) - jcd * (u2 - u1);
    const complex fac = complex(0.0f, -1.0f) / (2.0f * h_two_pi * rho);
    f.hs = hs * fac;
    f.hc = hc * fac;
  } else {
    // observation point near the axis beyond the segment end
    const complex e1 = complex(cdk, sdk) / (z2 * z2);
    const complex e2 = complex(cdk, -sdk) / (z1 * z1);
    const real u = h_two_pi * (1.0f / z1 - 1.0f / z2);
    const complex w = complex(std::cos(h_two_pi * z), -std::sin(h_two_pi * z)) * rho / h_eight_pi;
    f.hs = sigma * w * (u + (e1 + e2) * sdk);
    f.hc = w * (complex(0.0f, -u) + (e1 - e2) * cdk);
  }
  return f;
}

void hsfld(KernelState& ks, real x, real y, real z, real obs_radius) {
  const real dx = x - ks.src_x, dy = y - ks.src_y;
  real f = -1.0f;
  for (int pass = 1; pass <= ks.ground_kind; ++pass) {
    f = -f;
    const real ddx = ks.src_dir_x, ddy = ks.src_dir_y, ddz = f * ks.src_dir_z;
    const real dz = z - f * ks.src_z;
    const real zp = dx * ddx + dy * ddy + dz * ddz;
    const real qx = dx - zp * ddx, qy = dy - zp * ddy, qz = dz - zp * ddz;
    const real rho = std::sqrt(qx * qx + qy * qy + qz * qz + obs_radius * obs_radius);
    if (rho <= 1.0e-10f) {
      if (pass == 1) {
        ks.field_const = {};
        ks.field_sin = {};
        ks.field_cos = {};
      }
      continue;
    }
    const real ux = qx / rho, uy = qy / rho, uz = qz / rho;
    // azimuthal unit vector d x q
    const real phx = ddy * uz - ddz * uy;
    const real phy = ddz * ux - ddx * uz;
    const real phz = ddx * uy - ddy * ux;
    const FilamentHField h = hsflx(ks, ks.src_seg_length, rho, zp);
    if (pass == 1) {
      ks.field_const = {h.hk * phx, h.hk * phy, h.hk * phz};
      ks.field_sin = {h.hs * phx, h.hs * phy, h.hs * phz};
      ks.field_cos = {h.hc * phx, h.hc * phy, h.hc * phz};
      continue;
    }
    complex wx, wy, wz;
    if (ks.ground_model == 1) {
      wx = phx;
      wy = phy;
      wz = phz;
    } else {
      complex zr = ks.ground_impedance_ratio;
      if (ks.radial_wire_count > 0) {
        const real xs = (x * ks.src_z + ks.src_x * z) / (ks.src_z + z);
        const real ys = (y * ks.src_z + ks.src_y * z) / (ks.src_z + z);
        const real rs =
            std::sqrt(xs * xs + ys * ys + ks.screen_radius_sum_wl * ks.screen_radius_sum_wl);
        if (rs <= ks.screen_length_wl) {
          const complex zs = ks.screen_factor * rs * std::log(rs / ks.screen_radius_sum_wl);
          zr = zs * zr / (eta * zr + zs);
        }
      }
      const real r = std::sqrt(zp * zp + rho * rho);
      const real hd = std::sqrt(dx * dx + dy * dy);
      real px, py, cth;
      complex psi;
      if (hd <= 1.0e-6f) {
        px = 0;
        py = 0;
        cth = 1;
        psi = 1;
      } else {
        px = -dy / hd;
        py = dx / hd;
        cth = dz / r;
        psi = std::sqrt(1.0f - zr * zr * (1.0f - cth * cth));
      }
      const complex rh = -(zr * cth - psi) / (zr * cth + psi);
      const complex rv = (cth - zr * psi) / (cth + zr * psi);
      const complex g = (px * phx + py * phy) * (rv - rh);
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
