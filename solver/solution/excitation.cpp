#include "solver/solution/excitation.hpp"

#include <algorithm>
#include <cmath>

namespace kel {
namespace {

constexpr real tp = 6.28318548f;            // 2 pi as written for the excitation
constexpr real inv_eta0 = 0.0026544209f;    // 1 / 376.73 ohms
constexpr real eta0_over_2pi = 59.958f;     // 376.73 / (2 pi)
constexpr real zero_distance_sq = 1.0e-30f; // element centre at the current source
constexpr real zero_transverse = 1.0e-30f;  // observation point on the source axis

struct CVec {
  complex x, y, z;
};

complex dot(const CVec& v, real ax, real ay, real az) { return v.x * ax + v.y * ay + v.z * az; }

// exp(-j * arg)
complex expmj(real arg) { return complex(std::cos(arg), -std::sin(arg)); }

void voltage_sources(std::span<complex> e, const ExcitationContext& ctx) {
  const StructureTables& geo = ctx.geo;
  const SourceCards& src = ctx.sources;
  const int neq = geo.NEQ();
  std::fill(e.begin(), e.begin() + neq, complex(0, 0));

  // Applied field -V / (segment length in metres); a later source on the
  // same segment replaces an earlier one.
  for (int j = 0; j < src.vsrc_count; ++j) {
    const int s = src.vsrc_seg[j];
    e[s - 1] = -src.vsrc_volts[j] / (geo.seg_length[s] * ctx.wavelength);
  }
  for (int j = 0; j < src.qsrc_count; ++j) qdsrc(src.qsrc_seg[j], src.qsrc_volts[j], e, ctx);
}

void plane_wave(real theta, real phi, real eta, real axial_ratio, int type, std::span<complex> e,
                const ExcitationContext& ctx) {
  const StructureTables& geo = ctx.geo;
  const real cth = std::cos(theta), sth = std::sin(theta);
  const real cph = std::cos(phi), sph = std::sin(phi);
  const real cet = std::cos(eta), set = std::sin(eta);

  // Polarisation P, propagation W, Q = W x P.
  const real px = cth * cph * cet - sph * set;
  const real py = cth * sph * cet + cph * set;
  const real pz = -sth * cet;
  const real wx = -sth * cph;
  const real wy = -sth * sph;
  const real wz = -cth;
  const real qx = wy * pz - wz * py;
  const real qy = wz * px - wx * pz;
  const real qz = wx * py - wy * px;

  const bool ground = ctx.ground.kind != 1;
  ReflectionCoefficients rc{};
  if (ground) rc = plane_wave_reflection(theta, ctx.ground);

  // Electric and magnetic field vectors; elliptic waves add the orthogonal
  // polarisation in quadrature.
  CVec pe{px, py, pz}, qh{qx, qy, qz};
  if (type == 2 || type == 3) {
    const complex c = type == 2 ? complex(0, -axial_ratio) : complex(0, axial_ratio);
    pe = {px + c * qx, py + c * qy, pz + c * qz};
    qh = {qx - c * px, qy - c * py, qz - c * pz};
  }

  // Reflected electric field vector (constant over the structure).
  CVec pr{};
  if (ground) {
    const complex g = (cph * pe.y - sph * pe.x) * (rc.rh - rc.rv);
    pr = {rc.rv * pe.x - g * sph, rc.rv * pe.y + g * cph, -rc.rv * pe.z};
  }
  for (int i = 1; i <= geo.n_seg; ++i) {
    const real xi = geo.seg_x[i], yi = geo.seg_y[i], zi = geo.seg_z[i];
    const real sx = geo.seg_dir_x[i], sy = geo.seg_dir_y[i], sz = geo.seg_dir_z[i];
    const real arg = tp * (wx * xi + wy * yi + wz * zi);
    complex v = -dot(pe, sx, sy, sz) * expmj(arg);
    if (ground) {
      const real argr = tp * (wx * xi + wy * yi - wz * zi);
      v = v - dot(pr, sx, sy, sz) * expmj(argr);
    }
    e[i - 1] = v;
  }

  // Reflected magnetic field vector.
  CVec qr{};
  if (ground) {
    const complex g = (cph * qh.y - sph * qh.x) * (rc.rv - rc.rh);
    qr = {-(rc.rh * qh.x - g * sph), -(rc.rh * qh.y + g * cph), rc.rh * qh.z};
  }
  const int n = geo.n_seg;
  for (int k = 1; k <= geo.n_patch; ++k) {
    const int s = geo.patch_slot(k);
    const real x = geo.patch_x[s], y = geo.patch_y[s], z = geo.patch_z[s];
    const real sign = geo.patch_normal_sign[s];
    const real arg = tp * (wx * x + wy * y + wz * z);
    const complex f = expmj(arg) * sign * inv_eta0;
    complex e1 = dot(qh, geo.patch_t2x[s], geo.patch_t2y[s], geo.patch_t2z[s]) * f;
    complex e2 = dot(qh, geo.patch_t1x[s], geo.patch_t1y[s], geo.patch_t1z[s]) * f;
    if (ground) {
      const real argr = tp * (wx * x + wy * y - wz * z);
      const complex fr = expmj(argr) * sign * inv_eta0;
      e2 += dot(qr, geo.patch_t1x[s], geo.patch_t1y[s], geo.patch_t1z[s]) * fr;
      e1 += dot(qr, geo.patch_t2x[s], geo.patch_t2y[s], geo.patch_t2z[s]) * fr;
    }
    e[n + 2 * k - 2] = e1;
    e[n + 2 * k - 1] = e2;
  }
}

// Elementary current source (short current element) in free space: the
// near and far field of a Hertzian dipole of moment m (per wavelength^2).
void current_source(real x0, real y0, real z0, real alpha, real beta, real moment,
                    std::span<complex> e, const ExcitationContext& ctx) {
  const StructureTables& geo = ctx.geo;
  const real dx = std::cos(alpha) * std::cos(beta);
  const real dy = std::cos(alpha) * std::sin(beta);
  const real dz = std::sin(alpha);
  const real ce = eta0_over_2pi * moment;
  const real ch = moment / (2 * tp);

  struct Geometry {
    real r, cpsi, spsi, ux, uy, uz;
    complex ph;
  };
  // Distance, angle to the element axis and transverse unit vector of a
  // point; false when the point is at the element itself.
  auto locate = [&](real xi, real yi, real zi, Geometry& g) {
    const real rx = xi - x0, ry = yi - y0, rz = zi - z0;
    const real r2 = rx * rx + ry * ry + rz * rz;
    if (r2 < zero_distance_sq) return false;
    g.r = std::sqrt(r2);
    const real hx = rx / g.r, hy = ry / g.r, hz = rz / g.r;
    g.cpsi = hx * dx + hy * dy + hz * dz;
    // On the axis cpsi may round to just above 1; the transverse terms then
    // vanish instead of turning into NaN.
    g.spsi = std::sqrt(std::max(real(0), 1 - g.cpsi * g.cpsi));
    const real ux = hx - g.cpsi * dx, uy = hy - g.cpsi * dy, uz = hz - g.cpsi * dz;
    const real um = std::sqrt(ux * ux + uy * uy + uz * uz);
    if (um >= zero_transverse) {
      g.ux = ux / um;
      g.uy = uy / um;
      g.uz = uz / um;
    } else {
      g.ux = 1;
      g.uy = 0;
      g.uz = 0;
    }
    g.ph = expmj(tp * g.r);
    return true;
  };

  const complex j(0, 1);
  for (int i = 1; i <= geo.n_seg; ++i) {
    Geometry g;
    if (!locate(geo.seg_x[i], geo.seg_y[i], geo.seg_z[i], g)) {
      e[i - 1] = 0;
      continue;
    }
    const complex t = (real(1) - j / (tp * g.r)) / (g.r * g.r);
    const complex er = ce * g.ph * t * g.cpsi;
    const complex eth = real(0.5) * ce * g.ph * (j * tp / g.r + t) * g.spsi;
    const complex ed = er * g.cpsi - eth * g.spsi;
    const complex eu = er * g.spsi + eth * g.cpsi;
    const complex fx = ed * dx + eu * g.ux;
    const complex fy = ed * dy + eu * g.uy;
    const complex fz = ed * dz + eu * g.uz;
    e[i - 1] = -(fx * geo.seg_dir_x[i] + fy * geo.seg_dir_y[i] + fz * geo.seg_dir_z[i]);
  }

  const int n = geo.n_seg;
  for (int k = 1; k <= geo.n_patch; ++k) {
    const int s = geo.patch_slot(k);
    Geometry g;
    if (!locate(geo.patch_x[s], geo.patch_y[s], geo.patch_z[s], g)) {
      e[n + 2 * k - 2] = 0;
      e[n + 2 * k - 1] = 0;
      continue;
    }
    // phi-hat = d x u-hat
    const real fx = dy * g.uz - dz * g.uy;
    const real fy = dz * g.ux - dx * g.uz;
    const real fz = dx * g.uy - dy * g.ux;
    const complex h = ch * g.ph * (real(1) / g.r + j * tp) / g.r * g.spsi * geo.patch_normal_sign[s];
    e[n + 2 * k - 1] = h * (fx * geo.patch_t1x[s] + fy * geo.patch_t1y[s] + fz * geo.patch_t1z[s]);
    e[n + 2 * k - 2] = h * (fx * geo.patch_t2x[s] + fy * geo.patch_t2y[s] + fz * geo.patch_t2z[s]);
  }
}

}  // namespace

ReflectionCoefficients plane_wave_reflection(real theta, const GroundAtFrequency& ground) {
  if (ground.model == 1) return {complex(-1, 0), complex(-1, 0)};
  const complex zr = ground.impedance_ratio;
  const real cth = std::cos(theta), sth = std::sin(theta);
  const complex s = std::sqrt(real(1) - zr * zr * (sth * sth));
  // Both coefficients give the reflected field in the image form of the
  // reflected-field vectors below, so they tend to -1 over a perfect
  // conductor (Zr -> 0) and agree at normal incidence.
  const complex rv = -(cth - zr * s) / (cth + zr * s);
  const complex rh = (zr * cth - s) / (zr * cth + s);
  return {rv, rh};
}

void etmns(real a1, real a2, real a3, real a4, real a5, real a6, int type, std::span<complex> e,
           const ExcitationContext& ctx) {
  // Every excitation carries only the slope sources it sets up itself.
  ctx.slope_record.qsrc_used_count = 0;
  if (type <= 0 || type == 5)
    voltage_sources(e, ctx);
  else if (type <= 3)
    plane_wave(a1, a2, a3, a6, type, e, ctx);
  else
    current_source(a1, a2, a3, a4, a5, a6, e, ctx);
}

}  // namespace kel
