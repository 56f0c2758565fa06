#include "solver/matrix/sommerfeld_ground.hpp"

#include <algorithm>
#include <cmath>

#include "shared/convergence.hpp"
#include "shared/format.hpp"
#include "shared/stop.hpp"

namespace kel {
namespace {

using C = fill_complex;

constexpr fill_real field_const = 4.77134;  // eta/(8 pi^2), field of a current element
constexpr int row_length[3] = {11, 17, 9};  // NR of the three grids
constexpr int component_stride[3] = {110, 85, 72};  // NR x NTH

// rom2 controls: finest division, successes before widening, initial
// division, convergence limit.
constexpr int rom2_finest = 65536;
constexpr int rom2_widen_after = 4;
constexpr int rom2_initial = 1;
constexpr fill_real rom2_limit = 1.0E-4;

// Grid index (from 1) of v on a grid starting at start with step step and
// count points: the quotient is clamped to the grid before it is truncated,
// so that no value, however far outside or not finite, leaves the grid.
// Within the grid and beyond its ends this is the index truncation gives
// (every index past the end selects the same last stencil).
int grid_index(fill_real v, fill_real start, fill_real step, int count) {
  fill_real q = (v - start) / step;
  if (!(q >= 0)) q = 0;  // below the start, or not a number
  if (q > fill_real(count - 1)) q = fill_real(count - 1);
  return static_cast<int>(q) + 1;
}

// Stencil start for index i: the second of four points, blocks of three
// cells; clamped at the grid end, where `end_region` gets the first index
// the last stencil serves.
int stencil_start(int i, int nm2, int nms, int& end_region) {
  int s = ((i - 1) / 3) * 3 + 2;
  if (s < 2) s = 2;
  end_region = -10000;
  if (s > nm2) {
    s = nm2;
    end_region = nms;
  }
  return s;
}

fill_real magnitude3(const GroundFieldTerms& t) {
  return std::sqrt(std::norm(t[0]) + std::norm(t[1]) + std::norm(t[2]));
}

}  // namespace

bool grid_loaded(const SommerfeldGround& sg) { return sg.grid.grid_r_count[0] != 0; }

void reset_intrp(IntrpState& st) { st = IntrpState{}; }

std::array<fill_complex, 4> intrp(SommerfeldGround& sg, fill_real x, fill_real y) {
  IntrpState& st = sg.intrp;
  const GroundGridFile& g = sg.grid;
  int ix = 0, iy = 0;
  bool reuse = false;
  // the grid of the point: the stencil in use serves it only on that grid,
  // so that the values do not depend on the points interpolated before
  int k;
  if (x <= g.grid_r_start[1])
    k = 1;
  else
    k = y > g.grid_theta_start[2] ? 3 : 2;
  if (st.grid == k && x >= st.xs && y >= st.ys) {
    ix = grid_index(x, st.xs, st.dx, st.nxm2 + 2);
    iy = grid_index(y, st.ys, st.dy, st.nym2 + 2);
    reuse = ix >= st.ixeg && iy >= st.iyeg && std::abs(ix - st.ixs) < 2 && std::abs(iy - st.iys) < 2;
  }
  if (!reuse) {
    if (k != st.grid) {
      st.grid = k;
      st.dx = g.grid_r_step[k - 1];
      st.dy = g.grid_theta_step[k - 1];
      st.xs = g.grid_r_start[k - 1];
      st.ys = g.grid_theta_start[k - 1];
      st.nxm2 = g.grid_r_count[k - 1] - 2;
      st.nym2 = g.grid_theta_count[k - 1] - 2;
      st.nxms = ((st.nxm2 + 1) / 3) * 3 + 1;
      st.nyms = ((st.nym2 + 1) / 3) * 3 + 1;
      st.nd = row_length[k - 1];
      st.ndp = component_stride[k - 1];
    }
    ix = grid_index(x, st.xs, st.dx, st.nxm2 + 2);
    iy = grid_index(y, st.ys, st.dy, st.nym2 + 2);
    st.ixs = stencil_start(ix, st.nxm2, st.nxms, st.ixeg);
    st.iys = stencil_start(iy, st.nym2, st.nyms, st.iyeg);

    const std::span<const complex> v = g.values(st.grid);
    for (int k4 = 0; k4 < 4; ++k4) {
      for (int i = 0; i < 4; ++i) {
        const int row = st.iys - 1 + i;  // angle index of stencil row i
        const std::size_t base = std::size_t((st.ixs - 2) + (row - 1) * st.nd + k4 * st.ndp);
        const C p1 = C(v[base]), p2 = C(v[base + 1]), p3 = C(v[base + 2]), p4 = C(v[base + 3]);
        std::array<C, 4>& c = st.coef[std::size_t(k4)][std::size_t(i)];
        c[0] = (p4 - p1 + 3.0 * (p2 - p3)) / 6.0;
        c[1] = (p1 - 2.0 * p2 + p3) * 0.5;
        c[2] = p3 - (2.0 * p1 + 3.0 * p2 + p4) / 6.0;
        c[3] = p2;
      }
    }
    st.xs2 = fill_real(st.ixs - 1) * st.dx + fill_real(g.grid_r_start[st.grid - 1]);
    st.ys2 = fill_real(st.iys - 1) * st.dy + fill_real(g.grid_theta_start[st.grid - 1]);
  }

  // cubic along the distance in each stencil row, then along the angle
  const fill_real xx = (x - st.xs2) / st.dx;
  const fill_real yy = (y - st.ys2) / st.dy;
  std::array<fill_complex, 4> f;
  for (int k4 = 0; k4 < 4; ++k4) {
    C fx[4];
    for (int i = 0; i < 4; ++i) {
      const std::array<C, 4>& c = st.coef[std::size_t(k4)][std::size_t(i)];
      fx[i] = ((c[0] * xx + c[1]) * xx + c[2]) * xx + c[3];
    }
    const C q1 = fx[3] - fx[0] + 3.0 * (fx[1] - fx[2]);
    const C q2 = 3.0 * (fx[0] - 2.0 * fx[1] + fx[2]);
    const C q3 = 6.0 * fx[2] - 2.0 * fx[0] - 3.0 * fx[1] - fx[3];
    f[std::size_t(k4)] = ((q1 * yy + q2) * yy + q3) * yy / 6.0 + fx[1];
  }
  return f;
}

GroundFieldTerms sflds(SommerfeldGround& sg, const KernelState& ks, fill_real t) {
  // element position and the horizontal frame from it to the field point
  const fill_real xt = ks.src_x + t * ks.src_dir_x;
  const fill_real yt = ks.src_y + t * ks.src_dir_y;
  const fill_real zt = ks.src_z + t * ks.src_dir_z;
  fill_real rhx = sg.obs_x - xt;
  fill_real rhy = sg.obs_y - yt;
  const fill_real rhs = rhx * rhx + rhy * rhy;
  const fill_real rho = std::sqrt(rhs);
  fill_real phx, phy;
  if (rho > 0) {
    rhx = rhx / rho;
    rhy = rhy / rho;
    phx = -rhy;
    phy = rhx;
  } else {
    rhx = 1;
    rhy = 0;
    phx = 0;
    phy = 1;
  }
  fill_real cph = rhx * sg.src_horiz_dir_x + rhy * sg.src_horiz_dir_y;
  if (std::abs(cph) < 1.0E-10) cph = 0;
  fill_real sph = rhy * sg.src_horiz_dir_x - rhx * sg.src_horiz_dir_y;
  if (std::abs(sph) < 1.0E-10) sph = 0;

  // ray from the source image
  const fill_real zph = sg.obs_z + zt;
  const fill_real zphs = zph * zph;
  const fill_real r2s = rhs + zphs;
  const fill_real r2 = std::sqrt(r2s);
  const fill_real rk = fill_two_pi * r2;
  C xx2(std::cos(rk), -std::sin(rk));

  GroundFieldTerms e{};
  if (sg.ground_field_mode == 2) {
    // ground-wave formula less the image that efld has already taken
    GroundWaveState<fill_real> gw;
    gw.u = sg.ground_wave_u;
    gw.u2 = sg.ground_wave_u2;
    gw.zmh = 1;
    gw.r1 = 1;
    gw.xx1 = 0;
    gw.zph = zph;
    gw.r2 = r2;
    gw.xx2 = xx2;
    GroundWaveFields<fill_real> w = gwave(gw);
    C et = -C(0, field_const) * sg.ground_reflection_ratio * xx2 / (r2s * r2);
    const C er = 2.0 * et * C(1, rk);
    et = et * C(1 - rk * rk, rk);
    const C hrv = (er + et) * rho * zph / r2s;
    const C hzv = (zphs * er - rhs * et) / r2s;
    const C hrh = (rhs * er - zphs * et) / r2s;
    w.erv = w.erv - hrv;
    w.ezv = w.ezv - hzv;
    w.erh = w.erh + hrh;
    w.ezh = w.ezh + hrv;
    w.eph = w.eph + et;
    w.erv = w.erv * ks.src_dir_z;
    w.ezv = w.ezv * ks.src_dir_z;
    w.erh = w.erh * (sg.src_horiz_len * cph);
    w.ezh = w.ezh * (sg.src_horiz_len * cph);
    w.eph = w.eph * (sg.src_horiz_len * sph);
    w.erh = w.erv + w.erh;
    e[0] = (w.erh * rhx + w.eph * phx) * ks.src_seg_length;
    e[1] = (w.erh * rhy + w.eph * phy) * ks.src_seg_length;
    e[2] = (w.ezv + w.ezh) * ks.src_seg_length;
    const fill_real pl = fill_pi * ks.src_seg_length;
    const fill_real f = std::sin(pl) / pl;
    e[6] = e[0] * f;
    e[7] = e[1] * f;
    e[8] = e[2] * f;
    return e;
  }

  // interpolated Sommerfeld values, the distance and phase factor undone
  const fill_real thet = rho >= 1.0E-12 ? std::atan(zph / rho) : fill_pi / 2;
  const std::array<C, 4> v = intrp(sg, r2, thet);
  const C erv = v[0], ezv = v[1], erh = v[2], eph = v[3];
  xx2 = xx2 / r2;
  const fill_real f = sg.src_horiz_len * cph;
  const C erh_t = xx2 * (ks.src_dir_z * erv + f * erh);
  const C ezh_t = xx2 * (ks.src_dir_z * ezv - f * erv);
  const C eph_t = sg.src_horiz_len * sph * xx2 * eph;
  e[0] = erh_t * rhx + eph_t * phx;
  e[1] = erh_t * rhy + eph_t * phy;
  e[2] = ezh_t;
  const fill_real rks = fill_two_pi * t;
  const fill_real sn = std::sin(rks), cs = std::cos(rks);
  for (int i = 0; i < 3; ++i) {
    e[std::size_t(3 + i)] = e[std::size_t(i)] * sn;
    e[std::size_t(6 + i)] = e[std::size_t(i)] * cs;
  }
  return e;
}

GroundFieldTerms rom2(SommerfeldGround& sg, KernelState& ks, fill_real a, fill_real b, fill_real dmin) {
  const fill_real s = b - a;
  if (s < 0) {
    if (ks.notes.report != nullptr) ks.notes.report->write("(' ERROR - B LESS THAN A IN ROM2')");
    stop_run(" ERROR - B LESS THAN A IN ROM2");
  }
  using Terms = GroundFieldTerms;
  const fill_real ep = s / (1.0E4 * fill_real(rom2_finest));
  const fill_real zend = b - ep;
  Terms sum{};
  fill_real z = a;
  int ns = rom2_initial;
  int nt = 0;
  Terms g1 = sflds(sg, ks, z);
  Terms g2{}, g3{}, g4{}, g5{};
  Terms t01{}, t10{}, t20{};
  for (;;) {
    fill_real dz = s / fill_real(ns);
    if (z + dz > b) {
      dz = b - z;
      if (dz <= ep) break;
    }
    fill_real h = 0.5 * dz;
    g3 = sflds(sg, ks, z + h);
    g5 = sflds(sg, ks, z + dz);
    for (;;) {
      // three-point step
      for (std::size_t i = 0; i < 9; ++i) {
        const C t00 = (g1[i] + g5[i]) * h;
        t01[i] = (t00 + dz * g3[i]) * 0.5;
        t10[i] = (4.0 * t01[i] - t00) / 3.0;
      }
      fill_real tr, ti;
      test(magnitude3(t01), magnitude3(t10), tr, fill_real(0), fill_real(0), ti, dmin);
      if (tr <= rom2_limit) {
        for (std::size_t i = 0; i < 9; ++i) sum[i] = sum[i] + t10[i];
        nt = nt + 2;
        break;
      }
      // five-point step
      g2 = sflds(sg, ks, z + 0.25 * dz);
      g4 = sflds(sg, ks, z + 0.75 * dz);
      Terms t11{};
      for (std::size_t i = 0; i < 9; ++i) {
        const C t02 = (t01[i] + h * (g2[i] + g4[i])) * 0.5;
        t11[i] = (4.0 * t02 - t01[i]) / 3.0;
        t20[i] = (16.0 * t11[i] - t10[i]) / 15.0;
      }
      test(magnitude3(t11), magnitude3(t20), tr, fill_real(0), fill_real(0), ti, dmin);
      if (tr <= rom2_limit) {
        for (std::size_t i = 0; i < 9; ++i) sum[i] = sum[i] + t20[i];
        nt = nt + 1;
        break;
      }
      // not converged: halve the step, reusing the midpoint values
      nt = 0;
      if (ns < rom2_finest) {
        ns = 2 * ns;
        dz = s / fill_real(ns);
        h = 0.5 * dz;
        g5 = g3;
        g3 = g2;
        continue;
      }
      ks.notes.note("(' ROM2 -- STEP SIZE LIMITED AT Z =', 1P, E12.5)", z);
      for (std::size_t i = 0; i < 9; ++i) sum[i] = sum[i] + t20[i];
      nt = nt + 1;
      break;
    }
    z = z + dz;
    if (z > zend) break;
    g1 = g5;
    if (nt >= rom2_widen_after && ns > rom2_initial) {
      ns = ns / 2;
      nt = 1;
    }
  }
  return sum;
}

void sommerfeld_correction(KernelState& ks, real x_obs, real y_obs, real z_obs, real obs_radius) {
  if (ks.near_ground == nullptr) return;
  SommerfeldGround& sg = *ks.near_ground;
  const fill_real x = x_obs, y = y_obs, z = z_obs, b = obs_radius;

  fill_real hl = std::sqrt(ks.src_dir_x * ks.src_dir_x + ks.src_dir_y * ks.src_dir_y);
  if (hl < 1.0E-5) {
    sg.src_horiz_len = 0;
    sg.src_horiz_dir_x = 1;
    sg.src_horiz_dir_y = 0;
  } else {
    sg.src_horiz_len = hl;
    sg.src_horiz_dir_x = ks.src_dir_x / hl;
    sg.src_horiz_dir_y = ks.src_dir_y / hl;
  }

  // observation point moved out to the wire surface, across the plane of
  // the image segment and the point
  const fill_real dx = x - ks.src_x, dy = y - ks.src_y, dz = z + ks.src_z;
  const fill_real ix = ks.src_dir_x, iy = ks.src_dir_y, iz = -ks.src_dir_z;  // image direction
  const fill_real nx = iy * dz - iz * dy;
  const fill_real ny = iz * dx - ix * dz;
  const fill_real nz = ix * dy - iy * dx;
  const fill_real n2 = nx * nx + ny * ny + nz * nz;
  if (n2 <= 1.0E-10) {
    sg.obs_x = x - b * sg.src_horiz_dir_y;
    sg.obs_y = y + b * sg.src_horiz_dir_x;
    sg.obs_z = z;
  } else {
    fill_real h = b / std::sqrt(n2);
    if (nz < 0) h = -h;
    sg.obs_x = x + h * nx;
    sg.obs_y = y + h * ny;
    sg.obs_z = z + h * nz;
  }

  const fill_real r2 = dx * dx + dy * dy + dz * dz;
  GroundFieldTerms terms;
  if (r2 <= 0.95) {
    sg.ground_field_mode = 1;
    const fill_real dmin = 0.01 * std::sqrt(std::norm(ks.field_const[0]) + std::norm(ks.field_const[1]) +
                                            std::norm(ks.field_const[2]));
    const fill_real half = 0.5 * ks.src_seg_length;
    terms = rom2(sg, ks, -half, half, dmin);
    // the point sits on the wire surface: the field across the image axis
    // is taken at the surface, along it at the axis
    const fill_real zp = ix * dx + iy * dy + iz * dz;
    const fill_real rho2 = r2 - zp * zp;
    const fill_real w = rho2 <= 1.0E-10 ? 0.0 : std::sqrt(rho2 / (rho2 + b * b));
    if (w <= 0.95) {
      for (std::size_t g = 0; g < 9; g += 3) {
        const C a = (terms[g] * ix + terms[g + 1] * iy + terms[g + 2] * iz) * (1.0 - w);
        terms[g] = w * terms[g] + a * ix;
        terms[g + 1] = w * terms[g + 1] + a * iy;
        terms[g + 2] = w * terms[g + 2] + a * iz;
      }
    }
  } else {
    sg.ground_field_mode = 2;
    terms = sflds(sg, ks, 0);
  }
  for (std::size_t c = 0; c < 3; ++c) {
    ks.field_const[c] = ks.field_const[c] + terms[c];
    ks.field_sin[c] = ks.field_sin[c] + terms[3 + c];
    ks.field_cos[c] = ks.field_cos[c] + terms[6 + c];
  }
}

}  // namespace kel
