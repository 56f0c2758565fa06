/*
 * Couples two-port networks and transmission lines to a factored structure, then tabulates the
 * power and impedance at connection points and sources. print_network_data has to run before netwk
 * when a line's length is left open, because the phase of that line comes from the length it
 * finds. netwk prepares the connection equations unless net_solved is set, solves once without the
 * networks, corrects the excitation from that result and solves again. Setup and solution share
 * net_matrix and the work vector in NetworkState, so their steps cannot be reordered. Segment
 * numbers count from 1: solution vectors are read at s - 1, geometry tables at s.
 */
#include "solver/solution/network.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "shared/stop.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace kel {
namespace {

constexpr real tp = 6.28318548f;  // 2 pi as written for the line phase

constexpr const char* dimension_error = "(1X, 'ERROR - - NETWORK ARRAY DIMENSIONS TOO SMALL')";
constexpr const char* column_heading =
    "(/, 3X, 'TAG', 3X, 'SEG.', 4X, 'VOLTAGE (VOLTS)', 9X, 'CURRENT (AMPS)', 9X, "
    "'IMPEDANCE (OHMS)', 8X, 'ADMIT', 'TANCE (MHOS)', 6X, 'POWER', /, 3X, 'NO.', 3X, 'NO.', 4X, "
    "'REAL',8X, 'IMAG.', 3(7X, 'REAL', 8X, 'IMAG.'), 5X, '(WATTS)')";
constexpr const char* source_line = "(2(1X, I5), 1P, 9E12.5)";
// Takes the same two integers and nine reals as source_line, so print_port can use either; the
// asterisk marks a slope source.
constexpr const char* slope_source_line = "(1X, I5, ' *', I4, 1P, 9E12.5)";

[[noreturn]] void dimension_stop(Report& report) {
  report.write(dimension_error);
  stop_run();
}

// Returns the position counted from 1, so that 0 can mean absent and the result can serve as a
// condition. With duplicates the first entry wins.
int find(std::span<const int> list, int count, int s) {
  for (int k = 0; k < count; ++k)
    if (list[k] == s) return k + 1;
  return 0;
}

// Voltage, current, impedance, admittance and power of one port.
struct PortValues {
  complex v, i, z, y;
  real p;
};
// Power is half the real part of v times conj(i), so v and i are peak values. For v = 1 and i =
// 0.01 - 0.01j this gives z = 50 + 50j and p = 0.005. A zero current leaves the impedance
// non-finite.
PortValues port(complex v, complex i) {
  return {v, i, v / i, i / v, real(0.5) * (v * std::conj(i)).real()};
}

void print_port(Report& report, const char* layout, int tag, int seg, const PortValues& pv) {
  report.write(layout, {tag, seg, pv.v.real(), pv.v.imag(), pv.i.real(), pv.i.imag(), pv.z.real(),
                        pv.z.imag(), pv.y.real(), pv.y.imag(), pv.p});
}

// Unit excitation at segment s: the structure's response (currents).
void unit_response(std::span<complex> w, int s, const NetworkContext& ctx) {
  // The solution replaces the excitation in w, so the whole vector is cleared for each unit solve,
  // and the caller must read one response before asking for the next.
  std::fill(w.begin(), w.end(), complex(0, 0));
  w[s - 1] = complex(1, 0);
  ctx.solver.solve_currents(w, false);
}

// Driving-point admittances between all network ports and voltage sources,
// and their relative asymmetry (a measure of the accuracy of the solution).
void asymmetry_report(NetworkState& ns, const NetworkContext& ctx, std::span<complex> w) {
  const NetworkCards& nets = ctx.networks;
  const SourceCards& src = ctx.sources;
  auto& pts = ns.driving_points;
  int n = 0;
  auto add = [&](int s) {
    if (find(pts, n, s)) return;
    // Tested before the store, since driving_points has exactly dim entries; repeated segments
    // have already returned and use no room.
    if (n >= NetworkState::dim) dimension_stop(ctx.report);
    pts[n++] = s;
  };
  for (int i = 0; i < nets.net_count; ++i) {
    add(nets.net_seg1[i]);
    add(nets.net_seg2[i]);
  }
  for (int i = 0; i < src.vsrc_count; ++i) add(src.vsrc_seg[i]);
  if (n < 2) return;

  // Y(j, i) = current at point j per unit voltage at point i.
  for (int i = 1; i <= n; ++i) {
    unit_response(w, pts[i - 1], ctx);
    // The unit excitation is a field along the segment, which amounts to a voltage of len, so
    // dividing by len gives the current per unit voltage. M is only scratch here;
    // build_network_equations clears it afterwards.
    const real len = ctx.geo.seg_length[pts[i - 1]];
    for (int j = 1; j <= n; ++j) ns.M(j, i) = w[pts[j - 1] - 1] / len;
  }
  real sum = 0, rel_max = 0;
  int seg_i = 0, seg_j = 0;
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j < i; ++j) {
      const real rel = std::abs((ns.M(j, i) - ns.M(i, j)) / ns.M(i, j));
      sum += rel * rel;
      // With >= a perfectly symmetric matrix still names a pair of segments instead of leaving
      // both at 0.
      if (rel >= rel_max) {
        rel_max = rel;
        seg_i = pts[i - 1];
        seg_j = pts[j - 1];
      }
    }
  // There are n(n - 1)/2 pairs, so this is the root of the mean square over pairs: for n = 3 the
  // factor 2 / 6 divides the sum by 3.
  const real rms = std::sqrt(2 * sum / static_cast<real>(n * (n - 1)));
  ctx.report.write(
      "(///, 3X, 'MAXIMUM RELATIVE ASYMMETRY OF THE DRIVING ', 'POINT ADMITTANCE MATRIX IS', 1P, "
      "E10.3, ' FOR SEGMENTS', I5, ' AND', I5, /, 3X, 'RMS RELATIVE ASYMMETRY IS', E10.3)",
      {rel_max, seg_i, seg_j, rms});
}

// Length (metres) of line entry i: as given, or as found for a length
// given as 0 or less.
real line_length(const NetworkCards& nets, const NetworkState& ns, int i) {
  const real given = nets.net_params[i][1];
  // Until print_network_data has set length_found, a length of 0 or less comes back as given.
  return given <= 0 && ns.length_found[i] ? ns.found_length[i] : given;
}

// Short-circuit admittance parameters of network entry i (y21 = y12).
void admittances(const NetworkCards& nets, const NetworkState& ns, int i, real wavelength, complex& y11,
                 complex& y12, complex& y22) {
  const auto& q = nets.net_params[i];
  if (nets.net_type[i] == 1) {
    y11 = complex(q[0], q[1]);
    y12 = complex(q[2], q[3]);
    y22 = complex(q[4], q[5]);
    return;
  }
  // Lossless line of impedance Z0 and length L with shunt admittances at
  // its ends: y12 = j / (Z0 sin bL), y11 = y22 - shunt = -j cos bL / (Z0 sin bL).
  const real z0 = q[0];
  // For a quarter-wave line bl is pi/2: with Z0 = 50, y12 is 0.02j and the self term nearly
  // vanishes, leaving y11 and y22 equal to the end shunts. Near multiples of half a wavelength sbl
  // approaches 0 and the admittances grow very large.
  const real bl = tp * line_length(nets, ns, i) / wavelength;
  const real sbl = std::sin(bl), cbl = std::cos(bl);
  y12 = complex(0, real(1) / (z0 * sbl));
  const complex self(0, cbl / (z0 * sbl));
  y11 = complex(q[2], q[3]) - self;
  y22 = complex(q[4], q[5]) - self;
  // Crossing the conductors reverses the sign of the transfer term only; the self terms stay as
  // they are.
  if (nets.net_type[i] == 3) y12 = -y12;
}

// Equation index of connection point s: a voltage-source segment takes a
// source slot counted down from the last row, any other segment a row of
// its own in order of first appearance.
int connection_index(NetworkState& ns, const SourceCards& src, int s, bool& is_source,
                     complex& volts) {
  // The first voltage source on s gives the source voltage.
  const int source = find(src.vsrc_seg, src.vsrc_count, s);
  is_source = source != 0;
  if (is_source) {
    int k = find(ns.net_src_segs, ns.net_src_count, s);
    if (!k) {
      ns.net_src_segs[ns.net_src_count] = s;
      ns.net_src_volts[ns.net_src_count] = src.vsrc_volts[source - 1];
      k = ++ns.net_src_count;
    }
    volts = ns.net_src_volts[k - 1];
    // The first source segment gets row 120, the second 119, and so on, while the other points
    // fill rows from 1 upwards.
    return NetworkState::dim + 1 - k;
  }
  int r = find(ns.net_eq_segs, ns.net_eq_count, s);
  if (!r) {
    ns.net_eq_segs[ns.net_eq_count] = s;
    r = ++ns.net_eq_count;
  }
  return r;
}

void build_network_equations(NetworkState& ns, const NetworkContext& ctx, std::span<complex> w) {
  const NetworkCards& nets = ctx.networks;
  const StructureTables& geo = ctx.geo;
  const real lambda = ctx.wavelength;
  std::fill(ns.net_matrix.begin(), ns.net_matrix.end(), complex(0, 0));
  std::fill(ns.net_rhs.begin(), ns.net_rhs.end(), complex(0, 0));
  ns.net_eq_count = ns.net_src_count = 0;

  for (int i = 0; i < nets.net_count; ++i) {
    complex y11, y12, y22;
    admittances(nets, ns, i, lambda, y11, y12, y22);
    bool src1, src2;
    complex v1, v2;
    const int s1 = nets.net_seg1[i], s2 = nets.net_seg2[i];
    const int r1 = connection_index(ns, ctx.sources, s1, src1, v1);
    const int r2 = connection_index(ns, ctx.sources, s2, src2, v2);
    // Rows grow from both ends of the matrix, so a sum of at most 120 keeps the two groups apart.
    // The test follows both index lookups but precedes the first access to M or net_rhs with them.
    if (ns.net_eq_count + ns.net_src_count >= NetworkState::dim + 1) dimension_stop(ctx.report);
    const real d1 = geo.seg_length[s1], d2 = geo.seg_length[s2];
    if (!src1) {
      // The unknown of a non-source point is a field in volts per metre and d1 is in wavelengths,
      // so y11 * d1 times the unknown is a current per wavelength, the unit of the structure's
      // currents. Entries accumulate, which puts networks on the same segment in parallel.
      ns.M(r1, r1) -= y11 * d1;
      ns.M(r2, r1) -= y12 * d1;
    } else {
      // The voltage is known at a source point, so its terms go to the right-hand side, with the
      // opposite sign to the matrix terms. Dividing by lambda gives them the same unit.
      ns.net_rhs[r1 - 1] += y11 * v1 / lambda;
      ns.net_rhs[r2 - 1] += y12 * v1 / lambda;
    }
    if (!src2) {
      ns.M(r2, r2) -= y22 * d2;
      ns.M(r1, r2) -= y12 * d2;
    } else {
      ns.net_rhs[r1 - 1] += y12 * v2 / lambda;
      ns.net_rhs[r2 - 1] += y22 * v2 / lambda;
    }
  }

  // Structure admittances between the non-source connection points.
  for (int c = 1; c <= ns.net_eq_count; ++c) {
    unit_response(w, ns.net_eq_segs[c - 1], ctx);
    // Only the rows of non-source points receive structure terms. Source rows keep pure network
    // coefficients, from which netwk later computes the current entering the networks.
    for (int r = 1; r <= ns.net_eq_count; ++r) ns.M(r, c) += w[ns.net_eq_segs[r - 1] - 1];
  }
  // The order is net_eq_count, not dim, so the source rows at the bottom stay outside the factored
  // block.
  factr(ns.net_eq_count, ns.net_matrix, ns.net_pivots, NetworkState::dim, ns.lu_work, ctx.report);
}

}  // namespace

void FactoredStructure::solve_currents(std::span<complex> v, bool excitation) {
  // The solution must come first, as the conversion turns the solved unknowns in v into currents;
  // the flag affects only the conversion.
  solgf(a_, ip_, v, geo_, plan_, work_, ngf_, units_);
  cabc_(v, excitation);
}

void netwk(std::span<complex> e, NetworkState& ns, const NetworkContext& ctx) {
  const NetworkCards& nets = ctx.networks;
  const SourceCards& src = ctx.sources;
  const StructureTables& geo = ctx.geo;
  const real lambda = ctx.wavelength;
  Report& report = ctx.report;
  // Solution vectors carry NEQ + NEQ2 values and have room for the
  // expansion of the patch unknowns into three components.
  const int nvec = geo.NEQ() + ctx.neq2;
  const int room = nvec + geo.n_patch;
  assert(e.size() >= static_cast<std::size_t>(room));
  // The span below is taken after this call because growing the vector can move its storage.
  if (ns.work.size() < static_cast<std::size_t>(room)) ns.work.resize(static_cast<std::size_t>(room));
  std::span<complex> w(ns.work.data(), room);

  ns.input_power = 0;
  ns.network_loss = 0;

  if (!ns.net_solved) {
    // This must precede the network equations, because it overwrites net_matrix with driving-point
    // admittances.
    if (src.asym_print != 0) asymmetry_report(ns, ctx, w);
    if (nets.net_count > 0) build_network_equations(ns, ctx, w);
  }

  const bool networks = nets.net_count > 0;
  if (networks) {
    // Currents without the networks, then the network voltages x.
    std::copy(e.begin(), e.begin() + nvec, w.begin());
    std::fill(w.begin() + nvec, w.end(), complex(0, 0));
    ctx.solver.solve_currents(w, true);
    for (int r = 1; r <= ns.net_eq_count; ++r)
      ns.x[r - 1] = ns.net_rhs[r - 1] + w[ns.net_eq_segs[r - 1] - 1];
    solve(ns.net_eq_count, ns.net_matrix, ns.net_pivots, ns.x, NetworkState::dim, ns.lu_work);
    // The first solve ran on the copy w, so e still holds the original excitation here.
    // Subtracting x makes the structure current at each point the negative of the current entering
    // the networks there.
    for (int r = 1; r <= ns.net_eq_count; ++r) e[ns.net_eq_segs[r - 1] - 1] -= ns.x[r - 1];
    // This has to be the last structure solution of the call: the slope sources below read the
    // segment coefficients it leaves behind.
    ctx.solver.solve_currents(e.first(room), true);

    const bool print = !ns.net_print_off;
    if (print) {
      report.write(
          "(///, 27X, '- - - STRUCTURE EXCITATION DATA AT NETWORK', ' CONNECTION POINTS - - -')");
      report.write(column_heading);
    }
    for (int r = 1; r <= ns.net_eq_count; ++r) {
      const int s = ns.net_eq_segs[r - 1];
      // The field times the segment length in metres gives the voltage: x = 2 on a segment of 0.05
      // wavelengths at a wavelength of 10 is 1 V.
      const PortValues pv = port(ns.x[r - 1] * geo.seg_length[s] * lambda, e[s - 1] * lambda);
      // pv.p is the power entering the structure, so its negative is what the networks absorb at
      // this point.
      ns.network_loss -= pv.p;
      ns.input_impedance = pv.z;
      if (print) print_port(report, source_line, geo.ITAG[s], s, pv);
    }
    for (int k = 1; k <= ns.net_src_count; ++k) {
      const int s = ns.net_src_segs[k - 1];
      const PortValues pv = port(ns.net_src_volts[k - 1], e[s - 1] * lambda);
      ns.network_loss -= pv.p;
      ns.input_impedance = pv.z;
      if (print) print_port(report, source_line, geo.ITAG[s], s, pv);
    }
  } else {
    ctx.solver.solve_currents(e.first(room), true);
  }

  if (src.vsrc_count + src.qsrc_count == 0) return;
  report.write("(///, 42X, '- - - ANTENNA INPUT PARAMETERS - - -')");
  report.write(column_heading);
  for (int j = 0; j < src.vsrc_count; ++j) {
    const int s = src.vsrc_seg[j];
    // The source list is rebuilt only along with the network equations, so without networks its
    // contents must not be consulted.
    const int k = networks ? find(ns.net_src_segs, ns.net_src_count, s) : 0;
    complex cur = e[s - 1];
    if (k) {
      // Current flowing into the networks at a source connection point.
      const int t = NetworkState::dim + 1 - k;
      complex inet = ns.net_rhs[t - 1];
      // M holds the network admittances negated, so subtracting the products adds the currents
      // driven by the other connection points.
      for (int c = 1; c <= ns.net_eq_count; ++c) inet -= ns.M(t, c) * ns.x[c - 1];
      cur = cur + inet;
    }
    const PortValues pv = port(src.vsrc_volts[j], cur * lambda);
    ns.input_power += pv.p;
    // The structure's share at this point was subtracted above. If the source delivers 1 W and the
    // structure takes 0.7 W, 0.3 W remains for the networks.
    if (k) ns.network_loss += pv.p;
    ns.input_impedance = pv.z;
    print_port(report, source_line, geo.ITAG[s], s, pv);
  }
  for (int j = 0; j < src.qsrc_count; ++j) {
    // Slope source: the current at end 1 of its segment.
    const int s = src.qsrc_seg[j];
    complex a, b, c;
    ctx.solver.segment_coefficients(s, a, b, c);
    // Half the segment's length as a phase, 0.314 for 0.1 wavelengths. End 1 lies at minus this
    // phase from the centre, hence the minus sign on the sine term.
    const real h = real(0.5) * tp * geo.seg_length[s];
    const PortValues pv = port(src.qsrc_volts[j], (a - b * std::sin(h) + c * std::cos(h)) * lambda);
    ns.input_power += pv.p;
    ns.input_impedance = pv.z;
    print_port(report, slope_source_line, geo.ITAG[s], s, pv);
  }
}

void print_network_data(const NetworkCards& nets, NetworkState& ns, const StructureTables& geo,
                        real wavelength, Report& report) {
  if (nets.net_count <= 0) return;
  report.write("(///, 44X, '- - - NETWORK DATA - - -')");
  // Straight and crossed lines share one table, so type 3 counts as kind 2; the kind of the first
  // entry decides which table comes first.
  int kind = nets.net_type[0] == 3 ? 2 : nets.net_type[0];
  for (int pass = 1; pass <= 2; ++pass) {
    if (kind == 2)
      report.write(
          "(/, 6X, '- FROM -    - TO -', 11X, 'TRANSMISSION LINE', 15X, '-  -  SHUNT ADMITTANCES "
          "(MHOS)  -  -', 14X, 'LINE', /, 6X, 'TAG  SEG.    TAG  SEG.', 6X, 'IMPEDANCE', 6X, "
          "'LENGTH', 12X, '- END ONE -', 17X, '- END TWO -', 12X, 'TYPE', /, 6X, 'NO.   NO.   NO.   "
          "NO.', 9X, 'OHMS', 8X, 'METERS', 9X, 'REAL', 10X, 'IMAG.', 9X, 'REAL', 10X, 'IMAG.')");
    else
      report.write(
          "(/, 6X, '- FROM -', 4X, '- TO -', 26X, '-  -  ADMITTANCE MATRIX  ELEMENTS (MHOS)  -  -', "
          "/, 6X, 'TAG  SEG.   TAG  SEG.', 13X, '(ONE, ONE)', 19X, '(ONE, TWO)', 19X, '(TWO, TWO)', "
          "/, 6X, 'NO.   NO. ', '  NO.   NO.', 8X, 'REAL', 10X, 'IMAG.', 9X, 'REAL', 10X, 'IMAG.', "
          "9X, 'REAL', 10X, 'IMAG.')");
    int skipped = 0;
    for (int i = 0; i < nets.net_count; ++i) {
      const int type = nets.net_type[i];
      // Integer division picks the rows: for kind 2, types 2 and 3 give 1 and type 1 gives 0; for
      // kind 1, types 2 and 3 give 2 and 3 and are left for the other pass.
      if (type / kind != 1) {
        skipped = type;
        continue;
      }
      const int s1 = nets.net_seg1[i], s2 = nets.net_seg2[i];
      const auto& q = nets.net_params[i];
      // The type is tested first because q[1] of a two-port is the imaginary part of y11, where
      // zero or a negative value is ordinary data.
      if (type >= 2 && q[1] <= 0 && !ns.length_found[i]) {
        const real dx = geo.seg_x[s2] - geo.seg_x[s1];
        const real dy = geo.seg_y[s2] - geo.seg_y[s1];
        const real dz = geo.seg_z[s2] - geo.seg_z[s1];
        ns.found_length[i] = wavelength * std::sqrt(dx * dx + dy * dy + dz * dz);
        ns.length_found[i] = true;
      }
      const real length = type >= 2 ? line_length(nets, ns, i) : q[1];
      // The word is split to fit the A6 and A2 fields of the row: STRAIG and HT print as STRAIGHT.
      const char* t6 = type == 2 ? "STRAIG" : type == 3 ? "CROSSE" : "      ";
      const char* t2 = type == 2 ? "HT" : type == 3 ? "D " : "  ";
      report.write("(4X, 4(I5, 1X), 1P, 6(3X, E11.4), 3X, A6, A2)",
                   {geo.ITAG[s1], s1, geo.ITAG[s2], s2, q[0], length, q[2], q[3], q[4], q[5], t6, t2});
    }
    // A second pass runs only if entries of the other kind were passed over; with two kinds, two
    // passes cover the list.
    if (!skipped) break;
    kind = skipped == 3 ? 2 : skipped;
  }
}

}  // namespace kel
