#include "solver/fields/far_field.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/format.hpp"
#include "shared/plot_file.hpp"
#include "shared/stop.hpp"
#include "shared/threads.hpp"
#include "solver/fields/ground_wave_field.hpp"
#include "solver/geometry/generators.hpp"

namespace kel {

namespace {

// The roundings of the constants as the far-field formulas write them.
constexpr real tp = 6.2831855f;           // 2*pi in the phase of a far-field term
constexpr real pi_ff = 3.1415927f;
const complex far_const{0.0f, -29.979221f};  // -j*eta/(4*pi)
const complex patch_const{0.0f, 188.365f};   // j*eta/2

// Reflection coefficients of a plane wave at the ground for the direction
// cosine roz (upward) with thz = -sin(theta) and ground ratio zr.
void reflection(complex zr, real roz, real thz, complex& rrv, complex& rrh) {
  const complex zrsin = std::sqrt(complex(1.0f, 0.0f) - zr * zr * thz * thz);
  rrv = -(roz - zr * zrsin) / (roz + zr * zrsin);
  rrh = (zr * roz - zrsin) / (zr * roz + zrsin);
}


// Segment terms of the far-field sums, a block of segments i0 ..
// i0+count-1 at a time: for each segment the closed-form integral along it
// of the current a + b sin(ks) + c cos(ks) times the phase exp(j k s omega),
// (rr, ri), and the phase arg of its centre. The loops without library
// calls run several segments at once when count is a constant (whole
// blocks); every value is the one a segment-by-segment loop gives.
constexpr int segment_block = 64;

struct SegmentTerms {
  real rr[segment_block], ri[segment_block], arg[segment_block];
};

template <class Count>
SegmentTerms segment_terms(const StructureTables& geo, const CurrentCoefficients& cur, int i0, Count count,
                           real rox, real roy, real roz) {
  SegmentTerms t;
  real omega[segment_block], el[segment_block], sill[segment_block], top[segment_block], bot[segment_block];
  const std::size_t first = static_cast<std::size_t>(i0);
  const real* const dir_x = &geo.seg_dir_x[first];
  const real* const dir_y = &geo.seg_dir_y[first];
  const real* const dir_z = &geo.seg_dir_z[first];
  const real* const len = &geo.seg_length[first];
  const real* const cx = &geo.seg_x[first];
  const real* const cy = &geo.seg_y[first];
  const real* const cz = &geo.seg_z[first];
  for (int j = 0; j < count; ++j) {
    omega[j] = -(rox * dir_x[j] + roy * dir_y[j] + roz * dir_z[j]);
    el[j] = pi_ff * len[j];
    sill[j] = omega[j] * el[j];
    top[j] = el[j] + sill[j];
    bot[j] = el[j] - sill[j];
    t.arg[j] = tp * (cx[j] * rox + cy[j] * roy + cz[j] * roz);
  }
  // The segments of a straight wire share omega and el, and so the three
  // sines: those are taken over from the segment before when both agree to
  // the bit.
  real sin_sill[segment_block], sin_top[segment_block], sin_bot[segment_block];
  for (int j = 0; j < count; ++j) {
    if (j > 0 && std::bit_cast<std::uint32_t>(omega[j]) == std::bit_cast<std::uint32_t>(omega[j - 1]) &&
        std::bit_cast<std::uint32_t>(el[j]) == std::bit_cast<std::uint32_t>(el[j - 1])) {
      sin_sill[j] = sin_sill[j - 1];
      sin_top[j] = sin_top[j - 1];
      sin_bot[j] = sin_bot[j - 1];
    } else {
      sin_sill[j] = std::sin(sill[j]);
      sin_top[j] = std::sin(top[j]);
      sin_bot[j] = std::sin(bot[j]);
    }
  }
  // Both forms of each factor (the series near zero, the ratio elsewhere),
  // then the choice.
  real a_series[segment_block], a_ratio[segment_block], too_series[segment_block];
  real too_ratio[segment_block], boo_series[segment_block], boo_ratio[segment_block];
  for (int j = 0; j < count; ++j) {
    a_series[j] = (2.0f - omega[j] * omega[j] * el[j] * el[j] / 3.0f) * el[j];
    a_ratio[j] = 2.0f * sin_sill[j] / omega[j];
    too_series[j] = 1.0f - top[j] * top[j] / 6.0f;
    too_ratio[j] = sin_top[j] / top[j];
    boo_series[j] = 1.0f - bot[j] * bot[j] / 6.0f;
    boo_ratio[j] = sin_bot[j] / bot[j];
  }
  const complex* const ca = &cur.cur_a[first];
  const complex* const cb = &cur.cur_b[first];
  const complex* const cc = &cur.cur_c[first];
  for (int j = 0; j < count; ++j) {
    const real a = std::abs(omega[j]) < 1.0e-7f ? a_series[j] : a_ratio[j];
    const real too = std::abs(top[j]) < 1.0e-7f ? too_series[j] : too_ratio[j];
    const real boo = std::abs(bot[j]) < 1.0e-7f ? boo_series[j] : boo_ratio[j];
    const real b = el[j] * (boo - too);
    const real c = el[j] * (boo + too);
    t.rr[j] = a * ca[j].real() + b * cb[j].imag() + c * cc[j].real();
    t.ri[j] = a * ca[j].imag() - b * cb[j].real() + c * cc[j].imag();
  }
  return t;
}

// Calls body(i0, count) for the blocks of segments 1..n_seg in order: whole
// blocks, then blocks of 8, with a constant count, and the rest.
template <class Body>
void for_segment_blocks(int n_seg, Body body) {
  int i0 = 1;
  for (; i0 + segment_block - 1 <= n_seg; i0 += segment_block)
    body(i0, std::integral_constant<int, segment_block>{});
  for (; i0 + 7 <= n_seg; i0 += 8) body(i0, std::integral_constant<int, 8>{});
  if (i0 <= n_seg) body(i0, n_seg - i0 + 1);
}

// The segment sums of a pass without a reflection coefficient per segment
// (free space, and the image over a uniform ground), summed in segment
// order.
void plain_segment_sum(const StructureTables& geo, const CurrentCoefficients& cur, real rox, real roy,
                       real roz, complex& cix, complex& ciy, complex& ciz) {
  for_segment_blocks(geo.n_seg, [&](int i0, auto count) {
    const SegmentTerms t = segment_terms(geo, cur, i0, count, rox, roy, roz);
    real cos_arg[segment_block], sin_arg[segment_block];
    for (int j = 0; j < count; ++j) {
      cos_arg[j] = std::cos(t.arg[j]);
      sin_arg[j] = std::sin(t.arg[j]);
    }
    real exa_re[segment_block], exa_im[segment_block];
    for (int j = 0; j < count; ++j) {
      const complex exa = complex(cos_arg[j], sin_arg[j]) * complex(t.rr[j], t.ri[j]);
      exa_re[j] = exa.real();
      exa_im[j] = exa.imag();
    }
    const std::size_t first = static_cast<std::size_t>(i0);
    const real* const dir_x = &geo.seg_dir_x[first];
    const real* const dir_y = &geo.seg_dir_y[first];
    const real* const dir_z = &geo.seg_dir_z[first];
    for (int j = 0; j < count; ++j) {
      const complex exa(exa_re[j], exa_im[j]);
      cix += exa * dir_x[j];
      ciy += exa * dir_y[j];
      ciz += exa * dir_z[j];
    }
  });
}

// The image pass over a cliff or a radial-wire screen: each image segment
// with the reflection coefficient at its own specular point.
void image_segment_sum(const FarFieldSource& src, real tthet, real darg, complex rrv1, complex rrh1,
                       complex rrv2, complex rrh2, real rox, real roy, real roz, real phx, real phy,
                       real thz, complex& rrv_out, complex& rrh_out, complex& cix_out, complex& ciy_out,
                       complex& ciz_out) {
  const StructureTables& geo = src.geo;
  const FarFieldGround& g = src.ground;
  const int mode = g.pattern_request;
  // The sums and the coefficients in locals, the ground values read once.
  complex rrv = rrv_out, rrh = rrh_out, cix = cix_out, ciy = ciy_out, ciz = ciz_out;
  const real screen_length = g.screen_length_wl, radius_sum = g.screen_radius_sum_wl;
  const real cliff_distance = g.cliff_distance_wl;
  const complex screen_factor = g.screen_factor, zr = g.ground_impedance_ratio;
  const complex zr_free = eta0 * zr;
  for_segment_blocks(geo.n_seg, [&](int i0, auto count) {
    const SegmentTerms t = segment_terms(geo, src.cur, i0, count, rox, roy, roz);
    for (int j = 0; j < count; ++j) {
      const int i = i0 + j;
      const real cab = geo.seg_dir_x[i], sab = geo.seg_dir_y[i], salp = geo.seg_dir_z[i];
      real arg = t.arg[j];

      // Image of a segment over a cliff or screen: its own reflection
      // coefficient at its specular point.
      const real x = geo.seg_x[i], y = geo.seg_y[i], z = geo.seg_z[i];
      const real dr = z * tthet;
      real d = dr * phy + x;
      bool to_cliff = mode == 2;
      bool done = false;
      if (!to_cliff) {
        const real dy = y - dr * phx;
        d = std::sqrt(d * d + dy * dy);
        to_cliff = mode == 3;
      }
      if (!to_cliff) {
        if (screen_length - d >= 0.0f) {
          d = d + radius_sum;
          complex zscrn = screen_factor * d * std::log(d / radius_sum);
          zscrn = zscrn * zr / (zr_free + zscrn);
          const complex zrsin = std::sqrt(complex(1.0f, 0.0f) - zscrn * zscrn * thz * thz);
          rrv = (roz + zscrn * zrsin) / (-roz + zscrn * zrsin);
          rrh = (zscrn * roz + zrsin) / (zscrn * roz - zrsin);
          done = true;
        } else if (mode == 4) {
          rrv = rrv1;
          rrh = rrh1;
          done = true;
        } else if (mode == 5) {
          d = dr * phy + x;
        }
      }
      if (!done) {
        if (cliff_distance - d > 0.0f) {
          rrv = rrv1;
          rrh = rrh1;
        } else {
          rrv = rrv2;
          rrh = rrh2;
          arg = arg + darg;
        }
      }
      const complex exa = complex(std::cos(arg), std::sin(arg)) * complex(t.rr[j], t.ri[j]);
      const complex tix = exa * cab, tiy = exa * sab, tiz = exa * salp;
      const complex cdp = (tix * phx + tiy * phy) * (rrh - rrv);
      cix += tix * rrv + cdp * phx;
      ciy += tiy * rrv + cdp * phy;
      ciz -= tiz * rrv;
    }
  });
  rrv_out = rrv;
  rrh_out = rrh;
  cix_out = cix;
  ciy_out = ciy;
  ciz_out = ciz;
}

}  // namespace

real cang(complex z) { return atgn2(z.imag(), z.real()) * rad_to_deg; }

void fflds(const StructureTables& geo, std::span<const complex> scur, real rox, real roy, real roz,
           complex& ex, complex& ey, complex& ez) {
  ex = ey = ez = complex(0.0f, 0.0f);
  for (int j = 1; j <= geo.n_patch; ++j) {
    const std::size_t k = 3 * std::size_t(j - 1);
    if (k + 2 >= scur.size()) break;
    const int s = geo.patch_slot(j);
    const real arg = tp * (rox * geo.patch_x[s] + roy * geo.patch_y[s] + roz * geo.patch_z[s]);
    const complex ct = complex(std::cos(arg), std::sin(arg)) * geo.patch_area[s];
    ex += scur[k] * ct;
    ey += scur[k + 1] * ct;
    ez += scur[k + 2] * ct;
  }
  const complex ct = rox * ex + roy * ey + roz * ez;
  ex = patch_const * (ct * rox - ex);
  ey = patch_const * (ct * roy - ey);
  ez = patch_const * (ct * roz - ez);
}

void ffld(const FarFieldSource& src, real thet, real phi, complex& eth, complex& eph) {
  const StructureTables& geo = src.geo;
  const CurrentCoefficients& cur = src.cur;
  const FarFieldGround& gnd = src.ground;
  const int mode = gnd.pattern_request;

  // Unit vectors of the direction r, theta and phi.
  const real phx = -std::sin(phi), phy = std::cos(phi);
  real roz = std::cos(thet);
  const real thx = roz * phy, thy = -roz * phx, thz = -std::sin(thet);
  const real rox = -thz * phy, roy = thz * phx;

  complex cix{}, ciy{}, ciz{};
  if (geo.n_seg > 0) {
    complex ccx{}, ccy{}, ccz{};
    complex rrv{}, rrh{}, rrv1{}, rrh1{}, rrv2{}, rrh2{};
    real tthet = 0, darg = 0;
    for (int k = 1; k <= gnd.ground_kind; ++k) {
      if (k == 2) {
        // Image pass: reflection coefficients of the ground at the
        // specular direction.
        if (gnd.ground_model == 1) {
          rrv = complex(-1.0f, 0.0f);
          rrh = complex(-1.0f, 0.0f);
        } else {
          reflection(gnd.ground_impedance_ratio, roz, thz, rrv, rrh);
        }
        if (mode >= 2) {
          rrv1 = rrv;
          rrh1 = rrh;
          tthet = std::tan(thet);
          if (mode != 4) {
            reflection(gnd.ground2_impedance_ratio, roz, thz, rrv2, rrh2);
            darg = -2.0f * tp * gnd.cliff_height_wl * roz;
          }
        }
        roz = -roz;
        ccx = cix;
        ccy = ciy;
        ccz = ciz;
      }
      cix = ciy = ciz = complex(0.0f, 0.0f);

      if (k == 1 || mode < 2) {
        plain_segment_sum(geo, cur, rox, roy, roz, cix, ciy, ciz);
      } else {
        image_segment_sum(src, tthet, darg, rrv1, rrh1, rrv2, rrh2, rox, roy, roz, phx, phy, thz, rrv,
                          rrh, cix, ciy, ciz);
      }

      if (k == 2) {
        if (mode < 2) {
          const complex cdp = (cix * phx + ciy * phy) * (rrh - rrv);
          cix = ccx + cix * rrv + cdp * phx;
          ciy = ccy + ciy * rrv + cdp * phy;
          ciz = ccz - ciz * rrv;
        } else {
          cix = cix + ccx;
          ciy = ciy + ccy;
          ciz = ciz + ccz;
        }
      }
    }

    if (geo.n_patch == 0) {
      eth = (cix * thx + ciy * thy + ciz * thz) * far_const;
      eph = (cix * phx + ciy * phy) * far_const;
      return;
    }
  }

  // Patch currents, with a plain image over any ground.
  roz = std::cos(thet);
  complex ex{}, ey{}, ez{};
  for (int k = 1; k <= gnd.ground_kind; ++k) {
    const real s = k == 1 ? 1.0f : -1.0f;
    complex gx, gy, gz;
    fflds(geo, src.patch_currents, rox, roy, s * roz, gx, gy, gz);
    if (k == 1) {
      ex = gx;
      ey = gy;
      ez = gz;
      continue;
    }
    if (gnd.ground_model == 1) {
      gx = -gx;
      gy = -gy;
      gz = -gz;
    } else {
      complex rrv, rrh;
      reflection(gnd.ground_impedance_ratio, roz, thz, rrv, rrh);
      const complex cdp = (gx * phx + gy * phy) * (rrh - rrv);
      gx = gx * rrv + cdp * phx;
      gy = gy * rrv + cdp * phy;
      gz = gz * rrv;
    }
    ex += gx;
    ey += gy;
    ez -= gz;
  }
  ex += cix * far_const;
  ey += ciy * far_const;
  ez += ciz * far_const;
  eth = ex * thx + ey * thy + ez * thz;
  eph = ex * phx + ey * phy;
}

FarFieldGround far_field_ground(const GroundAtFrequency& ground, int pattern_request, real wavelength) {
  FarFieldGround g;
  g.ground_kind = ground.kind;
  g.ground_model = ground.model;
  g.pattern_request = pattern_request;
  g.ground_impedance_ratio = ground.impedance_ratio;
  const int mode = pattern_request;
  if (mode == 2 || mode == 3 || mode == 5 || mode == 6) {
    g.cliff_distance_wl = ground.cliff_distance / wavelength;
    g.cliff_height_wl = ground.cliff_height / wavelength;
    g.ground2_impedance_ratio = std::sqrt(
        complex(1.0f, 0.0f) / complex(ground.ground2_eps_r, -ground.ground2_sigma * wavelength * conductivity_factor));
  }
  // The screen lies on a finite ground (over a perfect one it changes
  // nothing, as in the environment of the run).
  if (ground.radial_wire_count > 0 && ground.kind == 2 && ground.model != 1) {
    g.screen_length_wl = ground.screen_wire_length / wavelength;
    g.screen_radius_sum_wl = ground.screen_wire_radius / wavelength * real(ground.radial_wire_count);
    g.screen_factor = complex(0.0f, radial_screen_factor) / real(ground.radial_wire_count);
  } else {
    // No screen: no specular point lies on one.
    g.screen_length_wl = -1.0f;
  }
  return g;
}

PolarisationEllipse polarisation_ellipse(real ethm2, real etha, real ephm2, real epha) {
  PolarisationEllipse pol;
  if (!(ethm2 > 1.0e-20f || ephm2 > 1.0e-20f)) return pol;
  const real ethm = std::sqrt(ethm2), ephm = std::sqrt(ephm2);
  // Phase of E(phi) relative to E(theta), brought into -180 .. 180.
  real dfaz = epha - etha;
  const real dfaz2 = epha >= 0.0f ? dfaz - 360.0f : dfaz + 360.0f;
  if (std::abs(dfaz2) < std::abs(dfaz)) dfaz = dfaz2;
  const real cd = std::cos(dfaz * deg_to_rad);
  real t1 = ethm2 - ephm2;
  real t2 = 2.0f * ephm * ethm * cd;
  real tilt = 0.5f * atgn2(t2, t1);
  const real s = std::sin(tilt);
  t1 = t1 * s * s;
  t2 = t2 * s * std::cos(tilt);
  pol.major2 = -t1 + t2 + ethm2;
  pol.minor2 = t1 - t2 + ephm2;
  if (pol.minor2 < 0.0f) pol.minor2 = 0.0f;
  pol.axial_ratio = std::sqrt(pol.minor2 / pol.major2);
  pol.tilt = tilt * rad_to_deg;
  if (pol.axial_ratio <= 1.0e-5f)
    pol.sense = "LINEAR";
  else
    pol.sense = dfaz <= 0.0f ? "RIGHT " : "LEFT  ";
  return pol;
}

namespace {

// Gain columns, gain type and normalised-title labels.
constexpr std::string_view axis_labels[2][2] = {{" MAJOR", " MINOR"}, {" VERT.", " HOR. "}};
constexpr std::string_view gain_type[2][2] = {{"    - ", "POWER "}, {"- DIRE", "CTIVE "}};
constexpr std::string_view norm_title[5][2] = {{" MAJOR", " AXIS "},
                                               {" MINOR", " AXIS "},
                                               {"   VER", "TICAL "},
                                               {" HORIZ", "ONTAL "},
                                               {"      ", "TOTAL "}};

void print_ground_block(int mode, const GroundAtFrequency& ground, Report& report) {
  report.write("(///,31X,'- - - FAR FIELD GROUND PARAMETERS - - -',//)");
  if (mode >= 4) {
    report.write(
        "(40X,'RADIAL WIRE GROUND SCREEN',/,40X,I5,'WIRES',/,40X,'WIRE LENGTH=',F8.2,"
        "' METERS',/,40X,'WIRE RADIUS=',E10.3,' METERS')",
        {ground.radial_wire_count, ground.screen_wire_length, ground.screen_wire_radius});
  }
  if (mode == 4) return;
  const std::string_view shape = (mode == 2 || mode == 5) ? "LINEAR" : "CIRCLE";
  report.write(
      "(40X,A6,' CLIFF',/,40X,'EDGE DISTANCE=',F9.2,'METERS',/,40X,'HEIGHT=',F8.2,' METERS',/,"
      "40X,'SECOND MEDIUM -',/,40X,'RELATIVE DIELECTRIC CONST.=',F7.3,/,40X,'CONDUCTIVITY=',"
      "E10.3,' MHOS')",
      {shape, ground.cliff_distance, ground.cliff_height, ground.ground2_eps_r, ground.ground2_sigma});
}

// The NORMALIZED GAIN table: the stored gains less gmax, with the angles of
// their grid positions, three entries to a line filled column by column.
void print_normalized_gains(const PatternRequest& rp, int norm_kind, const PatternGainStore& store,
                            real gmax, Report& report) {
  const int nk = (norm_kind >= 1 && norm_kind <= 5) ? norm_kind - 1 : 0;
  report.write(
      "(//,37X,'- - - - NORMALIZED GAIN - - - -',//,37X,2A6,'GAIN',/,38X,"
      "'NORMALIZATION FACTOR =',F9.2,' DB',//,3(4X,'- - ANGLES - -',6X,'GAIN',7X),/,"
      "3(4X,'THETA',5X,'PHI',8X,'DB',8X),/,3(3X,'DEGREES',2X,'DEGREES',16X))",
      {norm_title[nk][0], norm_title[nk][1], gmax});
  // Entries filled column by column, three columns.
  const int n = store.count;
  const int rows = (n + 2) / 3;
  const int empty = 3 * rows - n;
  for (int r = 1; r <= rows; ++r) {
    int entries[3] = {r, rows + r, empty == 2 ? 2 * rows + r - 1 : 2 * rows + r};
    const int used = r == rows ? 3 - empty : 3;
    FmtArg values[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int c = 0; c < used; ++c) {
      const int e = entries[c] - 1;
      const real th = rp.pattern_theta0 + real(store.theta_index[e]) * rp.pattern_dtheta;
      const real ph = rp.pattern_phi0 + real(store.phi_index[e]) * rp.pattern_dphi;
      values[3 * c] = th;
      values[3 * c + 1] = ph;
      values[3 * c + 2] = store.gain[e] - gmax;
    }
    report.write("(3(1X,F9.2,F9.2,1X,F9.2,6X))",
                 std::span<const FmtArg>(values, std::size_t(3 * used)));
  }
}

// The field of one direction and the values of its line that follow from
// it alone (gcon scales |E|^2 to the printed gain).
struct DirectionValues {
  real ethm2 = 0, ethm = 0, etha = 0, ephm2 = 0, ephm = 0, epha = 0;
  PolarisationEllipse pol;
  real gnmj = 0, gnmn = 0, gnv = 0, gnh = 0, gtot = 0;
};

DirectionValues direction_values(const FarFieldSource& src, real tha, real pha, real gcon) {
  complex eth, eph;
  ffld(src, tha, pha, eth, eph);
  DirectionValues v;
  v.ethm2 = (eth * std::conj(eth)).real();
  v.ethm = std::sqrt(v.ethm2);
  v.etha = cang(eth);
  v.ephm2 = (eph * std::conj(eph)).real();
  v.ephm = std::sqrt(v.ephm2);
  v.epha = cang(eph);
  v.pol = polarisation_ellipse(v.ethm2, v.etha, v.ephm2, v.epha);
  v.gnmj = db10(gcon * v.pol.major2);
  v.gnmn = db10(gcon * v.pol.minor2);
  v.gnv = db10(gcon * v.ethm2);
  v.gnh = db10(gcon * v.ephm2);
  v.gtot = db10(gcon * (v.ethm2 + v.ephm2));
  return v;
}

}  // namespace

void rdpat(const StructureTables& geo, const CurrentCoefficients& cur,
           std::span<const complex> patch_currents, const PatternRequest& rp, const PlotRequest& pl,
           const PatternExcitation& excitation, const GroundAtFrequency& ground, real wavelength,
           PatternPower& power, Report& report, PlotFile& plot) {
  const int mode = rp.pattern_request;
  if (mode == -1) return;  // no request
  power.max_found = false;
  if (mode >= 2) print_ground_block(mode, ground, report);
  // Beyond a cliff the impedance ratio 1 / sqrt(epsc) of the second medium
  // is infinite for a zero constant (the GN card without its last fields).
  if ((mode == 2 || mode == 3 || mode == 5 || mode == 6) && ground.kind == 2) {
    const complex epsc2(ground.ground2_eps_r, -ground.ground2_sigma * wavelength * conductivity_factor);
    if (epsc2 == complex(0, 0) || !std::isfinite(epsc2.real()) || !std::isfinite(epsc2.imag())) {
      report.write("(/, ' ERROR - THE COMPLEX DIELECTRIC CONSTANT OF THE SECOND MEDIUM IS ZERO OR NOT FINITE')");
      stop_run(" ERROR - THE COMPLEX DIELECTRIC CONSTANT OF THE SECOND MEDIUM IS ZERO OR NOT FINITE");
    }
  }

  const FarFieldSource src{geo, cur, patch_currents, far_field_ground(ground, mode, wavelength)};
  const int axial = rp.pattern_axial != 0 ? 1 : 0;
  const int directive = rp.pattern_power_gain != 0 ? 1 : 0;
  // Mode 1: the fields near the ground at heights z (the theta values, in
  // metres) and horizontal distance pattern_range.
  const bool near_ground = mode == 1;

  // Header and the range factor.
  real exrm = 0, exra = 0;
  const bool ranged = !near_ground && rp.pattern_range >= 1.0e-20f;
  if (near_ground) {
    write_ground_wave_heading(report);
  } else {
    report.write("(///,48X,'- - - RADIATION PATTERNS - - -')");
    if (ranged) {
      exrm = 1.0f / rp.pattern_range;
      exra = rp.pattern_range / wavelength;
      exra = -360.0f * (exra - std::trunc(exra));
      report.write(
          "(54X,'RANGE=',E13.6,' METERS',/,54X,'EXP','(-JKR)/R=',E12.5,' AT PHASE',F7.2,"
          "' DEGREES',/)",
          {rp.pattern_range, exrm, exra});
    }
    report.write(
        "(/,2X,'- - ANGLES - -',7X,2A6,'GAINS -',7X,'- - - POLARIZATION - - -',4X,"
        "'- - - E(THETA) - - -',4X,'- - - E(PHI) - - -',/,2X,'THETA',5X,'PHI',7X,A6,2X,A6,3X,"
        "'TOTAL',6X,'AXIAL',5X,'TILT',3X,'SENSE',2(5X,'MAGNITUDE',4X,'PHASE '),/,"
        "2(1X,'DEGREES',1X),3(6X,'DB'),8X,'RATIO',5X,'DEG.',8X,2(6X,'VOLTS/M',4X,'DEGREES'))",
        {gain_type[directive][0], gain_type[directive][1], axis_labels[axial][0],
         axis_labels[axial][1]});
  }

  // Gain constants: gcon scales |E|^2 to the printed gain, gcop to the
  // power gain that is averaged.
  real gcop, gcon;
  const int et = excitation.type;
  const real e6 = excitation.a6;
  if (et == 0 || et == 4 || et == 5) {
    // Power radiated by the source element alone, eta*pi/3 (moment in
    // wavelengths)^2; the card gives the moment in ampere metres.
    if (et == 4) {
      const real moment_wl = e6 / wavelength;
      power.input_power = 394.51f * moment_wl * moment_wl;
    }
    gcop = wavelength * wavelength * 2.0f * pi_ff / (eta0 * power.input_power);
    const real prad = power.input_power - power.structure_loss - power.network_loss;
    gcon = gcop;
    if (directive == 1) gcon = gcon * power.input_power / prad;
  } else {
    gcop = 4.0f * pi_ff / (1.0f + e6 * e6);
    gcon = gcop;
  }

  const int nth = rp.pattern_theta_count, nph = rp.pattern_phi_count;
  // An average needs a solid angle: at least two values of each angle.
  const int average = (nth < 2 || nph < 2) ? 0 : rp.pattern_average;
  const int norm_kind = rp.pattern_norm_kind;
  PatternGainStore store;
  int norm_count = 0;
  real gmax = -1.0e10f;
  real sum = 0;
  const real tmp1 = rp.pattern_dphi * deg_to_rad;
  const real tmp2 = 0.5f * rp.pattern_dtheta * deg_to_rad;

  // The directions in the order of the table, in batches. The fields of a
  // batch are computed on the threads while the batch before is used and
  // printed in order on this one.
  struct Direction {
    int kph, kth;
    real phi, pha, thet;
  };
  struct Batch {
    std::vector<Direction> dirs;
    std::vector<DirectionValues> values;
    std::vector<GroundWaveField> ground_values;
  };
  constexpr std::size_t batch_size = 4096;
  const long long per_direction = static_cast<long long>(geo.n_seg) + geo.n_patch + 1;

  // the angles step on from the last, as the table counts them
  int at_kph = 0, at_kth = nth;
  real at_phi = rp.pattern_phi0 - rp.pattern_dphi, at_pha = 0, at_thet = 0;
  auto next_directions = [&](Batch& b) {
    b.dirs.clear();
    while (b.dirs.size() < batch_size && nth >= 1) {
      if (at_kth == nth) {
        if (at_kph >= nph) break;
        ++at_kph;
        at_phi += rp.pattern_dphi;
        at_pha = at_phi * deg_to_rad;
        at_thet = rp.pattern_theta0 - rp.pattern_dtheta;
        at_kth = 0;
      }
      ++at_kth;
      at_thet += rp.pattern_dtheta;
      b.dirs.push_back({at_kph, at_kth, at_phi, at_pha, at_thet});
    }
    b.values.resize(near_ground ? 0 : b.dirs.size());
    b.ground_values.resize(near_ground ? b.dirs.size() : 0);
  };
  auto compute = [&](Batch& b, int threads) {
    parallel_for(b.dirs.size(), threads, 16, [&](std::size_t k, int) {
      const Direction& d = b.dirs[k];
      if (near_ground) {
        const real rho = rp.pattern_range / wavelength, rz = d.thet / wavelength;
        const real r = std::sqrt(rho * rho + rz * rz);
        if (!(r > 0.0f) || !std::isfinite(r)) return;  // stops the table when its turn comes
        b.ground_values[k] = gfld(src, rho, d.pha, rz);
        return;
      }
      if (ground.kind == 2 && d.thet > 90.01f) return;
      b.values[k] = direction_values(src, d.thet * deg_to_rad, d.pha, gcon);
    });
  };
  auto threads_of = [&](const Batch& b) {
    return threads_for(static_cast<long long>(b.dirs.size()) * per_direction, 20000);
  };

  auto use = [&](const Batch& b) {
    const std::vector<Direction>& batch = b.dirs;
    const std::vector<DirectionValues>& values = b.values;
    const std::vector<GroundWaveField>& ground_values = b.ground_values;
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const int kph = batch[k].kph, kth = batch[k].kth;
      const real phi = batch[k].phi, thet = batch[k].thet;
      if (near_ground) {
        const real rho = rp.pattern_range / wavelength, rz = thet / wavelength;
        // The components are spherical about the origin, which has none; nor
        // has a point whose distance is beyond the range of the reals.
        const real r = std::sqrt(rho * rho + rz * rz);
        if (!(r > 0.0f) || !std::isfinite(r)) {
          report.write("(/, ' ERROR - GROUND WAVE FIELD POINT', 2I11, ' IS AT THE ORIGIN OR NOT A FINITE POINT')",
                       {kth, kph});
          stop_run(" ERROR - GROUND WAVE FIELD POINT IS AT THE ORIGIN OR NOT A FINITE POINT");
        }
        write_ground_wave_line(report, rp.pattern_range, phi, thet, ground_values[k]);
        continue;
      }
      if (ground.kind == 2 && thet > 90.01f) continue;
      const real tha = thet * deg_to_rad;
      const DirectionValues& v = values[k];
      const real ethm2 = v.ethm2, ethm = v.ethm, etha = v.etha;
      const real ephm2 = v.ephm2, ephm = v.ephm, epha = v.epha;
      const PolarisationEllipse& pol = v.pol;
      const real gnmj = v.gnmj, gnmn = v.gnmn, gnv = v.gnv, gnh = v.gnh, gtot = v.gtot;
      if (!power.max_found || gtot > power.max_gain_db) {
        power.max_found = true;
        power.max_gain_db = gtot;
        power.max_theta = thet;
        power.max_phi = phi;
      }

      if (norm_kind >= 1) {
        ++norm_count;
        if (norm_count <= PatternGainStore::capacity) {
          real g = gnmj;
          switch (norm_kind) {
            case 2: g = gnmn; break;
            case 3: g = gnv; break;
            case 4: g = gnh; break;
            case 5: g = gtot; break;
            default: break;
          }
          const int e = store.count++;
          store.gain[e] = g;
          store.theta_index[e] = kth - 1;
          store.phi_index[e] = kph - 1;
          if (g > gmax) gmax = g;
        }
      }

      if (average != 0) {
        const real lo = kth == 1 ? tha : tha - tmp2;
        const real hi = kth == nth ? tha : tha + tmp2;
        real da = std::abs(tmp1 * (std::cos(lo) - std::cos(hi)));
        if (kph == 1 || kph == nph) da = 0.5f * da;
        sum += gcop * (ethm2 + ephm2) * da;
        if (average == 2) continue;
      }

      real ethmp = ethm * wavelength, ephmp = ephm * wavelength;
      real ethap = etha, ephap = epha;
      if (ranged) {
        ethmp = ethmp * exrm;
        ephmp = ephmp * exrm;
        ethap = ethap + exra;
        ephap = ephap + exra;
      }
      const real g1 = axial == 0 ? gnmj : gnv;
      const real g2 = axial == 0 ? gnmn : gnh;
      report.write("(1X,F7.2,F9.2,3X,3F8.2,F11.5,F9.2,2X,A6,2(1P,E15.5,0P,F9.2))",
                   {thet, phi, g1, g2, gtot, pol.axial_ratio, pol.tilt, pol.sense, ethmp, ethap,
                    ephmp, ephap});

      if (pl.plot_kind == 3) {
        const real angle = pl.plot_opt2 == 2 ? phi : thet;
        if (pl.plot_opt3 == 1) plot.record({angle, ethmp, ethap});
        if (pl.plot_opt3 == 2) plot.record({angle, ephmp, ephap});
        if (pl.plot_opt3 == 0 || pl.plot_opt4 != 0) {
          if (pl.plot_opt4 == 1) plot.record({angle, g1});
          if (pl.plot_opt4 == 2) plot.record({angle, g2});
          if (pl.plot_opt4 == 3) plot.record({angle, gtot});
        }
      }
    }
  };

  Batch now, next;
  next_directions(now);
  compute(now, threads_of(now));
  while (!now.dirs.empty()) {
    next_directions(next);
    const int threads = threads_of(next);
    std::thread ahead;
    if (threads > 1) {
      ahead = std::thread(compute, std::ref(next), threads - 1);
    } else {
      compute(next, 1);
    }
    try {
      use(now);
    } catch (...) {
      if (ahead.joinable()) ahead.join();
      throw;
    }
    if (ahead.joinable()) ahead.join();
    std::swap(now, next);
  }

  if (average != 0) {
    const real ta0 = rp.pattern_theta0 * deg_to_rad;
    const real ta1 = ta0 + rp.pattern_dtheta * deg_to_rad * real(nth - 1);
    const real solid =
        std::abs(rp.pattern_dphi * deg_to_rad * real(nph - 1) * (std::cos(ta0) - std::cos(ta1)));
    const real avg = sum / solid;
    report.write(
        "(//,3X,'AVERAGE POWER GAIN=',E12.5,7X,'SOLID ANGLE USED IN AVERAGING=(',F7.4,"
        "')*PI STERADIANS.',//)",
        {avg, solid / pi_ff});
  }

  // The near-ground mode computes no gains to normalise.
  if (norm_kind == 0 || near_ground) return;
  if (std::abs(rp.pattern_gain_norm) > 1.0e-20f) gmax = rp.pattern_gain_norm;
  print_normalized_gains(rp, norm_kind, store, gmax, report);
}

}  // namespace kel
