/*
 * Computes the electric field of the sine, cosine and constant currents of a source segment. efld
 * loops over the direct and the image pass, and for each picks a lumped element, the extended
 * kernel (ekscx) or the thin-wire kernel (eksc). Both kernels combine closed-form end-point terms
 * with one integral from intx, whose integrand gf reads the tw_ fields they set in the kernel
 * state beforehand. efld rotates the axial and radial parts into Cartesian components, then stores
 * the direct field and subtracts the image, which passes through reflect on a
 * reflection-coefficient ground.
 */
#include "solver/matrix/kernel.hpp"

#include <cmath>

#include "shared/format.hpp"
#include "solver/matrix/romberg.hpp"

namespace kel {
namespace {

constexpr fill_real k_two_pi = fill_two_pi;
constexpr fill_real k_pi = fill_pi;
constexpr fill_real eta = free_space_impedance;
constexpr fill_complex con{0.0, eta / (8 * fill_pi * fill_pi)};  // j*eta/(8*pi^2)

using Vec3 = KernelState::Field;

// a * axial unit vector + r * radial unit vector.
inline Vec3 combine(fill_complex a, fill_complex r, fill_real dx, fill_real dy, fill_real dz, fill_real rx,
                    fill_real ry, fill_real rz) {
  return {a * dx + r * rx, a * dy + r * ry, a * dz + r * rz};
}

// Fresnel reflection of one image field T at the ground (vertical and
// horizontal polarisation about the plane of incidence, unit horizontal
// normal (px, py)).
inline void reflect(Vec3& t, fill_complex rv, fill_complex d, fill_real px, fill_real py) {
  // e is taken before t[0] is overwritten. The part of the field along (px, py) ends up weighted
  // with rv + d = rh, the rest with rv.
  const fill_complex e = px * t[0] + py * t[1];
  t[0] = rv * t[0] + d * px * e;
  t[1] = rv * t[1] + d * py * e;
  t[2] = rv * t[2];
}

}  // namespace

GxTerms gx(fill_real z, fill_real rho, fill_real k) {
  const fill_real r2 = z * z + rho * rho;
  const fill_real r = std::sqrt(r2);
  const fill_real rk = k * r;
  const fill_real c = std::cos(rk), s = std::sin(rk);
  // -(1 + j*rk)*(c - j*s) = -(c + rk*s) + j*(s - rk*c); s - rk*c = rk^3/3 -
  // ..., summed as a series below rk = 0.2 where the difference cancels
  fill_real im;
  if (rk < 0.2) {
    const fill_real x2 = rk * rk;
    im = rk * x2 * (1.0 / 3 - x2 * (1.0 / 30 - x2 * (1.0 / 840 - x2 * (1.0 / 45360 - x2 / 3991680))));
  } else {
    im = s - rk * c;
  }
  GxTerms t;
  t.g = fill_complex(c, -s) / r;
  t.d = fill_complex(-(c + rk * s), im) / (r * r2);
  return t;
}

GxxTerms gxx(fill_real z, fill_real rho, fill_real a, fill_real a2, fill_real k, int swapped) {
  const fill_real r2 = z * z + rho * rho;
  const fill_real r = std::sqrt(r2);
  const fill_real r4 = r2 * r2;
  const fill_real u = k * r;
  const fill_real rho2 = rho * rho;
  // alpha and beta carry the correction, proportional to a2. With a = 0 both vanish and o1 to o5
  // of the unswapped case become g, d*z, g/rho, d*z/rho and d*rho in the terms of gx, the same
  // quantities ext_end builds for kind 2.
  const fill_real alpha = 0.25 * a2 * rho2 / r4;
  const fill_real beta = 0.5 * a2 / r2;
  const fill_complex w1(1.0, u);
  const fill_complex w2 = 3.0 * w1 - u * u;
  const fill_complex w3 = fill_complex(6.0, u) * (u * u) - 15.0 * w1;
  GxxTerms o;
  fill_complex e = fill_complex(std::cos(u), -std::sin(u)) / r;
  o.o3 = e * (1.0 + alpha * w2);
  o.o1 = o.o3 - beta * w1 * e;
  e = e / r2;
  o.o4 = e * (alpha * w3 - w1);
  o.o6 = beta * w2 * e;
  o.o5 = o.o4 + o.o6;
  // Must be taken before the branches below rescale o5.
  o.o2 = o.o5 * z;
  if (swapped == 0) {
    o.o5 = (o.o5 + o.o6) * rho;
    o.o6 = -z * w1 * e;
    if (rho <= 1.0E-10) {
      o.o3 = 0;
      o.o4 = 0;
    } else {
      o.o3 = o.o3 / rho;
      o.o4 = o.o4 * z / rho;
    }
  } else {
    // Here a is the radial distance of the observation point. It is a factor of o3, o4 and o5, so
    // these go to zero on the axis without a division by a.
    const fill_real t = 0.5 * a;
    o.o3 = -t * w1 * e;
    o.o4 = t * e * w2 / r2;
    o.o5 = rho2 * o.o4 - a * e * w1;
    o.o4 = o.o4 * z;
    o.o6 = -z * w1 * e;
  }
  return o;
}

GfTerms gf(const KernelState& ks, fill_real t) {
  const fill_real u = t - ks.tw_axial;
  const fill_real d = std::sqrt(u * u + ks.tw_radial_sq);
  GfTerms f;
  f.y = std::sin(d) / d;
  // Flag 0 marks the segment's own field, where cos(d)/d peaks sharply at the centre. The 1/d part
  // is left out here and put back by intx, which leaves a smooth integrand.
  if (ks.tw_self != 0) {
    f.x = std::cos(d) / d;
  } else if (d >= 0.2) {
    f.x = (std::cos(d) - 1.0) / d;
  } else {
    // series of (cos d - 1)/d, free of cancellation near the source centre
    const fill_real d2 = d * d;
    f.x = d * (d2 * (1.0 / 24 - d2 * (1.0 / 720 - d2 * (1.0 / 40320 - d2 / 3628800))) - 0.5);
  }
  return f;
}

// self_flag must equal ks.tw_self, since gf drops the 1/d part on the latter and this function
// restores it on the former. With flag 0 the integral runs from t1 to 0 and is doubled, which
// requires the observation point at the segment centre (tw_axial = 0) and limits symmetric about
// it.
IntxResult intx(KernelState& ks, fill_real t1, fill_real t2, fill_real b, int self_flag) {
  const fill_real te = self_flag == 0 ? 0.0 : t2;
  const fill_real s = te - t1;
  const RealPair sum = romberg_pair(
      [&ks](fill_real t) {
        const GfTerms g = gf(ks, t);
        return RealPair{g.x, g.y};
      },
      t1, te, &ks.notes);
  IntxResult res{sum.a, sum.b};
  // s is the half length and b the radius, both times the wave number. For a half length of 0.05
  // and a radius of 0.001 the ratio is 50 and the logarithm is ln(100.01) = 4.605, which
  // contributes 9.21 after doubling.
  if (self_flag == 0) {
    // the 1/d part removed by gf, integrated in closed form
    res.ci = 2.0 * (res.ci + std::log((std::sqrt(b * b + s * s) + s) / b));
    res.si = 2.0 * res.si;
  }
  return res;
}

FilamentField eksc(KernelState& ks, fill_real s, fill_real z, fill_real rho, fill_real k, int self_flag) {
  ks.tw_self = self_flag;
  ks.tw_axial = k * z;
  ks.tw_radial_sq = (k * rho) * (k * rho);
  const fill_real h = 0.5 * s;
  const fill_real hk = k * h;
  // the same for every observation point of a source segment
  if (!(hk == ks.tw_half_k && std::signbit(hk) == std::signbit(ks.tw_half_k))) {
    // eksc and ekscx share these three values. The sine and cosine must belong to the stored
    // tw_half_k, so they are updated together; the sign bit is compared because 0 and -0 are equal
    // but have sines of different sign.
    ks.tw_half_k = hk;
    ks.tw_half_sin = std::sin(hk);
    ks.tw_half_cos = std::cos(hk);
  }
  const fill_real sk = ks.tw_half_sin, ck = ks.tw_half_cos;
  const fill_real z2 = h - z;
  const fill_real z1 = -(h + z);

  // end-point terms
  const GxTerms e1 = gx(z1, rho, k);
  const GxTerms e2 = gx(z2, rho, k);
  const fill_complex g1 = e1.g, g2 = e2.g;
  fill_complex q1 = e1.d * z1;
  fill_complex q2 = e2.d * z2;

  FilamentField f;
  f.a_s = con * ((g2 - g1) * ck * k - (q2 + q1) * sk);
  f.a_c = -con * ((g2 + g1) * sk * k + (q2 - q1) * ck);
  f.r_k = con * (e2.d - e1.d) * rho;

  // the constant current needs the integral of exp(-jkR)/R
  const IntxResult in = intx(ks, -hk, hk, k * rho, self_flag);
  f.a_k = -con * (q2 - q1 + k * k * fill_complex(in.ci, -in.si));

  // From here q1 and q2 hold d*z^2 for the radial terms; the axial terms above need d*z.
  q1 = q1 * z1;
  q2 = q2 * z2;
  if (rho < 1.0E-10) {
    f.r_s = 0;
    f.r_c = 0;
  } else {
    f.r_s = -con * ((q2 + q1 + g2 + g1) * sk - (z2 * g2 - z1 * g1) * ck * k) / rho;
    f.r_c = -con * ((q2 - q1 + g2 - g1) * ck + (z2 * g2 + z1 * g1) * sk * k) / rho;
  }
  return f;
}

namespace {

// End terms of the extended kernel at one end (offset ze): the extended
// form from gxx, or the plain thin-wire form (kind 2).
struct ExtEnd {
  fill_complex g, q, w, v, k, y;
};

ExtEnd ext_end(fill_real ze, fill_real rho, fill_real rhox, fill_real a, fill_real a2, fill_real k, int swapped,
               int kind) {
  ExtEnd e;
  // The extended form works on the ordered pair rho, a. The plain form takes the true radial
  // distance rhox, so the two ends of one segment may be treated differently.
  if (kind != 2) {
    const GxxTerms o = gxx(ze, rho, a, a2, k, swapped);
    e = {o.o1, o.o2, o.o3, o.o4, o.o5, o.o6};
  } else {
    const GxTerms t = gx(ze, rhox, k);
    e.g = t.g;
    e.q = t.d * ze;
    if (rhox <= 1.0E-10) {
      // On the axis the radial terms are not defined; their radial unit
      // vector is zero, so they are dropped instead of divided by zero.
      e.w = 0;
      e.v = 0;
    } else {
      e.w = e.g / rhox;
      e.v = e.q / rhox;
    }
    e.k = t.d * rhox;
    e.y = 0;
  }
  return e;
}

}  // namespace

FilamentField ekscx(KernelState& ks, fill_real b, fill_real s, fill_real z, fill_real rhox, fill_real k, int self_flag,
                    int end1_kind, int end2_kind) {
  fill_real rho, a;
  int swapped;
  // rho takes the larger and a the smaller of the two radii, which keeps the expansion in a usable
  // inside the wire radius. With b = 0.002 and rhox = 0.001, rho is 0.002, a is 0.001 and swapped
  // is 1; equal radii are not swapped.
  if (rhox < b) {
    rho = b;
    a = rhox;
    swapped = 1;
  } else {
    rho = rhox;
    a = b;
    swapped = 0;
  }
  const fill_real h = 0.5 * s;
  ks.tw_self = self_flag;
  ks.tw_axial = k * z;
  ks.tw_radial_sq = (k * rho) * (k * rho);
  const fill_real hk = k * h;
  // the same for every observation point of a source segment
  if (!(hk == ks.tw_half_k && std::signbit(hk) == std::signbit(ks.tw_half_k))) {
    ks.tw_half_k = hk;
    ks.tw_half_sin = std::sin(hk);
    ks.tw_half_cos = std::cos(hk);
  }
  const fill_real sk = ks.tw_half_sin, ck = ks.tw_half_cos;
  const fill_real z2 = h - z;
  const fill_real z1 = -(h + z);
  const fill_real a2 = a * a;

  const ExtEnd e1 = ext_end(z1, rho, rhox, a, a2, k, swapped, end1_kind);
  const ExtEnd e2 = ext_end(z2, rho, rhox, a, a2, k, swapped, end2_kind);

  FilamentField f;
  f.a_s = con * ((e2.g - e1.g) * ck * k - (e2.q + e1.q) * sk);
  f.a_c = -con * ((e2.g + e1.g) * sk * k + (e2.q - e1.q) * ck);
  f.r_s = -con * ((z2 * e2.v + z1 * e1.v + e2.w + e1.w) * sk - (z2 * e2.w - z1 * e1.w) * ck * k);
  f.r_c = -con * ((z2 * e2.v - z1 * e1.v + e2.w - e1.w) * ck + (z2 * e2.w + z1 * e1.w) * sk * k);
  f.r_k = con * (e2.k - e1.k);

  const IntxResult in = intx(ks, -hk, hk, k * rho, self_flag);
  const fill_real q = 0.25 * (a * k) * (a * k);
  f.a_k = -con * (e2.q - e1.q + k * k * (1.0 - q) * fill_complex(in.ci, -in.si) - q * (e2.y - e1.y));
  return f;
}

SpecularReflection specular_reflection(const KernelState& ks, fill_real x, fill_real y, fill_real z,
                                       fill_real dx, fill_real dy, fill_real dz, fill_real r) {
  fill_complex zr = ks.ground.impedance_ratio;
  const fill_real hd = std::sqrt(dx * dx + dy * dy);
  if (ks.ground.radial_wire_count > 0) {
    // the screen changes the surface impedance inside its radius
    const fill_real xs = (x * ks.src_z + ks.src_x * z) / (ks.src_z + z);
    // (xs, ys) is where the reflected ray meets the ground. With the source at height 1 and x = 0,
    // and the point at height 3 and x = 4, xs is 4*1/4 = 1.
    const fill_real ys = (y * ks.src_z + ks.src_y * z) / (ks.src_z + z);
    // Adding the square of screen_radius_sum_wl keeps rs from falling below it, so the logarithm
    // starts at 0 at the screen centre instead of diverging.
    const fill_real rs = std::sqrt(xs * xs + ys * ys + ks.ground.screen_radius_sum_wl * ks.ground.screen_radius_sum_wl);
    if (rs <= ks.ground.screen_length_wl) {
      const fill_complex zs = fill_complex(ks.ground.screen_factor) * rs * std::log(rs / ks.ground.screen_radius_sum_wl);
      // The screen impedance zs in parallel with the ground impedance eta*zr, divided by eta
      // again.
      zr = zs * zr / (eta * zr + zs);
    }
  }
  SpecularReflection o;
  fill_real cth;
  fill_complex psi;
  // For a vertical ray the plane of incidence is undefined. With cth = psi = 1 both coefficients
  // become (1 - zr)/(1 + zr), so the missing normal does not matter; zr = 0.5 gives 1/3 for each.
  if (hd <= 1.0E-6) {
    o.px = 0;
    o.py = 0;
    cth = 1;
    psi = 1;
  } else {
    o.px = -dy / hd;
    o.py = dx / hd;
    cth = dz / r;
    psi = std::sqrt(1.0 - zr * zr * (1.0 - cth * cth));
  }
  o.rv = (cth - zr * psi) / (cth + zr * psi);
  o.rh = -(zr * cth - psi) / (zr * cth + psi);
  return o;
}

void efld(KernelState& ks, real x_obs, real y_obs, real z_obs, real obs_radius, int self_flag) {
  const fill_real x = x_obs, y = y_obs, z = z_obs, b = obs_radius;
  const fill_real dx = x - ks.src_x;
  const fill_real dy = y - ks.src_y;
  int pass_flag = self_flag;
  fill_real f = -1.0;
  for (int pass = 1; pass <= ks.ground.kind; ++pass) {
    // The image is a separate segment away from the point, so the own-segment treatment of intx
    // does not apply to it.
    if (pass == 2) pass_flag = 1;
    f = -f;  // 1 for the direct field, -1 for the image

    // source direction and offset of this pass
    const fill_real dir_z = f * ks.src_dir_z;
    const fill_real dz = z - f * ks.src_z;
    const fill_real zp = dx * ks.src_dir_x + dy * ks.src_dir_y + dz * dir_z;

    // radial unit vector, the point moved out to the wire surface
    fill_real rx = dx - zp * ks.src_dir_x;
    fill_real ry = dy - zp * ks.src_dir_y;
    fill_real rz = dz - zp * dir_z;
    const fill_real rho = std::sqrt(rx * rx + ry * ry + rz * rz + b * b);
    if (rho <= 1.0E-10) {
      rx = ry = rz = 0;
    } else {
      rx = rx / rho;
      ry = ry / rho;
      rz = rz / rho;
    }
    const fill_real r = std::sqrt(zp * zp + rho * rho);

    FilamentField ff;
    // This test comes first, so beyond the distance the lumped element is used with the extended
    // kernel too.
    if (r >= ks.far_approx_distance) {
      // lumped current element at the segment centre
      const fill_real m = k_two_pi * r;
      const fill_real c = zp / r;
      const fill_real qr = rho / r;
      const fill_complex e(std::cos(m), -std::sin(m));
      const fill_real w = k_two_pi * r * r;
      const fill_complex ty = eta * c * e * fill_complex(1.0, -1.0 / m) / w;
      const fill_complex tz = eta * qr * e * fill_complex(1.0, m - 1.0 / m) / (2.0 * w);
      ff.a_k = ty * c - tz * qr;
      ff.r_k = ty * qr + tz * c;
      // The integral of cos(2*pi*z) over the segment, the effective length for the cosine current:
      // 0.0984 for a segment of length 0.1. The constant current takes the full length, and the
      // odd sine current integrates to zero.
      const fill_real g = std::sin(k_pi * ks.src_seg_length) / k_pi;
      ff.a_c = ff.a_k * g;
      ff.r_c = ff.r_k * g;
      ff.a_k = ff.a_k * ks.src_seg_length;
      ff.r_k = ff.r_k * ks.src_seg_length;
      ff.a_s = 0;
      ff.r_s = 0;
    } else if (ks.extended_kernel == 1) {
      ff = ekscx(ks, ks.src_radius, ks.src_seg_length, zp, rho, k_two_pi, pass_flag, ks.ext_end1_kind,
                 ks.ext_end2_kind);
    } else {
      ff = eksc(ks, ks.src_seg_length, zp, rho, k_two_pi, pass_flag);
    }
    Vec3 ts = combine(ff.a_s, ff.r_s, ks.src_dir_x, ks.src_dir_y, dir_z, rx, ry, rz);
    Vec3 tk = combine(ff.a_k, ff.r_k, ks.src_dir_x, ks.src_dir_y, dir_z, rx, ry, rz);
    Vec3 tc = combine(ff.a_c, ff.r_c, ks.src_dir_x, ks.src_dir_y, dir_z, rx, ry, rz);

    // The direct pass assigns the fields, which clears those of the previous call; the image pass
    // relies on that.
    if (pass == 1) {
      ks.field_const = tk;
      ks.field_sin = ts;
      ks.field_cos = tc;
      continue;
    }

    if (ks.ground.model == 0) {
      // reflection-coefficient ground, optionally under a radial-wire screen
      const SpecularReflection sr = specular_reflection(ks, x, y, z, dx, dy, dz, r);
      const fill_real px = sr.px, py = sr.py;
      const fill_complex rv = sr.rv, rh = sr.rh;
      const fill_complex d = rh - rv;
      reflect(tk, rv, d, px, py);
      reflect(ts, rv, d, px, py);
      reflect(tc, rv, d, px, py);
    }
    // The mirrored element has only its vertical direction reversed. Subtracting its field
    // therefore gives an image current with the horizontal part reversed and the vertical part
    // kept, as over a perfect conductor.
    const fill_complex rr = ks.ground.reflection_ratio;
    for (int c = 0; c < 3; ++c) {
      ks.field_const[c] = ks.field_const[c] - rr * tk[c];
      ks.field_sin[c] = ks.field_sin[c] - rr * ts[c];
      ks.field_cos[c] = ks.field_cos[c] - rr * tc[c];
    }
  }
  // Runs after both passes, when the three fields already hold the direct part and the weighted
  // image.
  if (ks.ground.kind == 2 && ks.ground.model == 2 && ks.near_ground_correction != nullptr) {
    ks.near_ground_correction(ks, x_obs, y_obs, z_obs, obs_radius);
  }
}

}  // namespace kel
