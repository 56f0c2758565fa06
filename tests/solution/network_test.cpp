// netwk on synthetic structures: a structure is an N-port given by its
// short-circuit admittance matrix Ys between the gaps of its segments
// (amperes per volt). Networks and lines hang across the gaps; the circuit
// is solved again in double in the test (nodal analysis, ABCD parameters of
// the line) and compared with what netwk prints and returns.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "shared/stop.hpp"
#include "solver/solution/excitation.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/network.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;
constexpr double pi = 3.14159265358979324;

// Structure of n segments with gap admittances Ys: an excitation field e
// (volts per metre, e = -V / (segment length in metres)) gives the current
// (amperes per wavelength) I = Ys V / wavelength, i.e.
// I(s) = -sum_t Ys(s, t) len(t) e(t), the wavelength cancelling.
class PortStructure final : public StructureSolver {
 public:
  explicit PortStructure(const StructureTables& geo) : geo_(geo) {}
  int n = 0;
  std::vector<complex> ys;  // n x n, ys[(s-1)*n + (t-1)]
  std::vector<complex> coef_a, coef_b, coef_c;
  int solves = 0;

  void resize(int count) {
    n = count;
    ys.assign(static_cast<std::size_t>(n) * n, complex(0, 0));
    coef_a.assign(n + 1, 0);
    coef_b.assign(n + 1, 0);
    coef_c.assign(n + 1, 0);
  }
  complex& Y(int s, int t) { return ys[(s - 1) * n + (t - 1)]; }

  void solve_currents(std::span<complex> v, bool) override {
    ++solves;
    std::vector<complex> out(n, complex(0, 0));
    for (int s = 1; s <= n; ++s)
      for (int t = 1; t <= n; ++t) out[s - 1] -= Y(s, t) * geo_.seg_length[t] * v[t - 1];
    for (int s = 1; s <= n; ++s) {
      v[s - 1] = out[s - 1];
      coef_a[s] = out[s - 1];
    }
  }
  void segment_coefficients(int s, complex& a, complex& b, complex& c) const override {
    a = coef_a[s];
    b = coef_b[s];
    c = coef_c[s];
  }

 private:
  const StructureTables& geo_;
};

struct Circuit;

struct NetFixture {
  std::unique_ptr<StructureTables> geo = std::make_unique<StructureTables>();
  SourceCards sources;
  NetworkCards networks;
  GroundAtFrequency ground;
  std::unique_ptr<NetworkState> ns = std::make_unique<NetworkState>();
  Report report;
  real wavelength = 2.0f;
  PortStructure solver{*geo};
  SlopeSourceRecord slope;
  std::vector<complex> e;

  // n segments along z, 0.1 wavelength each, tags 1, 1, 2, 2, 3, 3, ...
  explicit NetFixture(int n) {
    for (int i = 1; i <= n; ++i) {
      geo->seg_x[i] = 0.3f * static_cast<real>(i);
      geo->seg_z[i] = 0;
      geo->seg_length[i] = 0.1f;
      geo->seg_radius[i] = 0.001f;
      geo->seg_dir_z[i] = 1;
      geo->ITAG[i] = (i + 1) / 2;
    }
    geo->n_seg = geo->n_seg_cell = n;
    solver.resize(n);
  }
  NetworkContext ctx() { return {networks, sources, *geo, wavelength, 0, solver, report}; }

  void source(int seg, complex v) {
    sources.vsrc_seg[sources.vsrc_count] = seg;
    sources.vsrc_volts[sources.vsrc_count] = v;
    ++sources.vsrc_count;
  }
  void two_port(int s1, int s2, complex y11, complex y12, complex y22) {
    const int i = networks.net_count++;
    networks.net_type[i] = 1;
    networks.net_seg1[i] = s1;
    networks.net_seg2[i] = s2;
    networks.net_params[i] = {y11.real(), y11.imag(), y12.real(), y12.imag(), y22.real(), y22.imag()};
  }
  void line(int s1, int s2, real z0, real len, complex ys1 = 0, complex ys2 = 0,
            bool crossed = false) {
    const int i = networks.net_count++;
    networks.net_type[i] = crossed ? 3 : 2;
    networks.net_seg1[i] = s1;
    networks.net_seg2[i] = s2;
    networks.net_params[i] = {z0, len, ys1.real(), ys1.imag(), ys2.real(), ys2.imag()};
  }
  // Excitation as the run sequence forms it, then one netwk call.
  void solve() {
    e.assign(geo->n_seg + 4, complex(0, 0));
    etmns(0, 0, 0, 0, 0, 0, 0, e, ExcitationContext{*geo, sources, ground, false, wavelength, slope});
    netwk(e, *ns, ctx());
    ns->net_solved = 1;
  }
  // Current of segment s in amperes after netwk.
  complex amps(int s) const { return e[s - 1] * wavelength; }
};

// Independent circuit solution in double: gap voltages V (known at the
// sources, unknown at the network points, 0 elsewhere), network currents
// into the ports Ynet V, and Kirchhoff's current law at the network points:
// (Ys V)(s) + (Ynet V)(s) = 0.
struct Circuit {
  int n;
  std::vector<cd> ys, ynet;
  std::vector<cd> v;
  std::vector<int> known;  // 1 source, 2 network point

  explicit Circuit(const NetFixture& f) : n(f.solver.n), ys(n * n), ynet(n * n, 0), v(n, 0), known(n, 0) {
    for (int i = 0; i < n * n; ++i) ys[i] = cd(f.solver.ys[i]);
    const SourceCards& sources = f.sources;
    const NetworkCards& networks = f.networks;
    for (int j = 0; j < sources.vsrc_count; ++j) {
      known[sources.vsrc_seg[j] - 1] = 1;
      v[sources.vsrc_seg[j] - 1] = cd(sources.vsrc_volts[j]);
    }
    for (int i = 0; i < networks.net_count; ++i) {
      cd y11, y12, y22;
      const auto& q = networks.net_params[i];
      if (networks.net_type[i] == 1) {
        y11 = cd(q[0], q[1]);
        y12 = cd(q[2], q[3]);
        y22 = cd(q[4], q[5]);
      } else {
        // Lossless line from its ABCD matrix: A = D = cos bl, B = j Z0 sin bl,
        // C = j sin bl / Z0; with both port currents flowing in,
        // Y11 = D / B, Y12 = Y21 = -1 / B, Y22 = A / B.
        const double bl = 2 * pi * q[1] / f.wavelength;
        const cd A = std::cos(bl), B = cd(0, q[0] * std::sin(bl)), D = A;
        y11 = D / B + cd(q[2], q[3]);
        y22 = A / B + cd(q[4], q[5]);
        y12 = -1.0 / B;
        if (networks.net_type[i] == 3) y12 = -y12;
      }
      const int a = networks.net_seg1[i] - 1, b = networks.net_seg2[i] - 1;
      ynet[a * n + a] += y11;
      ynet[a * n + b] += y12;
      ynet[b * n + a] += y12;
      ynet[b * n + b] += y22;
      for (int s : {a, b})
        if (known[s] == 0) known[s] = 2;
    }
    // Unknown voltages by Gaussian elimination.
    std::vector<int> idx;
    for (int s = 0; s < n; ++s)
      if (known[s] == 2) idx.push_back(s);
    const int m = static_cast<int>(idx.size());
    std::vector<std::vector<cd>> A(m, std::vector<cd>(m + 1, 0));
    for (int r = 0; r < m; ++r) {
      const int s = idx[r];
      for (int t = 0; t < n; ++t) {
        const cd g = ys[s * n + t] + ynet[s * n + t];
        if (known[t] == 2) {
          for (int c = 0; c < m; ++c)
            if (idx[c] == t) A[r][c] += g;
        } else {
          A[r][m] -= g * v[t];
        }
      }
    }
    for (int c = 0; c < m; ++c) {
      int p = c;
      for (int r = c + 1; r < m; ++r)
        if (std::abs(A[r][c]) > std::abs(A[p][c])) p = r;
      std::swap(A[c], A[p]);
      for (int r = 0; r < m; ++r)
        if (r != c) {
          const cd f2 = A[r][c] / A[c][c];
          for (int k = c; k <= m; ++k) A[r][k] -= f2 * A[c][k];
        }
    }
    for (int r = 0; r < m; ++r) v[idx[r]] = A[r][m] / A[r][r];
  }
  cd structure_current(int seg) const {
    cd s = 0;
    for (int t = 0; t < n; ++t) s += ys[(seg - 1) * n + t] * v[t];
    return s;
  }
  cd network_current(int seg) const {
    cd s = 0;
    for (int t = 0; t < n; ++t) s += ynet[(seg - 1) * n + t] * v[t];
    return s;
  }
  cd source_current(int seg) const { return structure_current(seg) + network_current(seg); }
};

void expect_near(complex got, cd want, double rel, const char* what) {
  EXPECT_LE(std::abs(cd(got) - want), rel * std::abs(want) + 1e-12)
      << what << ": got " << got << " want " << want;
}

// One source on segment 1 feeding, through a line, the gap of segment 2 whose
// admittance is its load: the textbook input impedance of a loaded line,
//   Zin = Z0 (ZL + j Z0 tan bl) / (Z0 + j ZL tan bl),
// in parallel with the source segment's own admittance; the far-end voltage
// from the ABCD relation V1 = A V2 + B V2 / ZL.
TEST(Netwk, LineBetweenTwoSegmentsMatchesTextbook) {
  for (bool crossed : {false, true}) {
    NetFixture f(2);
    const cd ya(0.004, 0.002), zl(30, -20);
    f.solver.Y(1, 1) = complex(ya);
    f.solver.Y(2, 2) = complex(1.0 / zl);
    f.source(1, complex(2, 1));
    const double z0 = 75, len = 0.3;  // metres, wavelength 2 m
    f.line(1, 2, real(z0), real(len), 0, 0, crossed);
    f.solve();

    const double bl = 2 * pi * len / 2.0, t = std::tan(bl);
    const cd zin = z0 * (zl + cd(0, z0 * t)) / (z0 + cd(0, 1) * zl * t);
    const cd v1(2, 1);
    const cd iin = v1 * (ya + 1.0 / zin);
    const cd v2 = v1 / (std::cos(bl) + cd(0, z0 * std::sin(bl)) / zl) * (crossed ? -1.0 : 1.0);

    expect_near(f.ns->input_impedance, v1 / iin, 2e-5, "input impedance");
    EXPECT_NEAR(f.ns->input_power, 0.5 * (v1 * std::conj(iin)).real(), 2e-5 * std::abs(v1 * iin));
    EXPECT_NEAR(f.ns->network_loss, 0, 1e-5 * f.ns->input_power) << "the line is lossless";
    // Network voltage at the far end and the current the load segment carries.
    expect_near(f.ns->x[0] * f.geo->seg_length[2] * f.wavelength, v2, 2e-5, "far-end voltage");
    expect_near(f.amps(2), v2 / zl, 2e-5, "load current");
    expect_near(f.amps(1), v1 * ya, 2e-5, "structure current at the source");
    EXPECT_EQ(f.ns->net_eq_count, 1);
    EXPECT_EQ(f.ns->net_src_count, 1);
  }
}

// A conducting shunt at the far end: the loss is the power it absorbs,
// 0.5 |V2|^2 G, and the input impedance sees it in parallel with the load.
TEST(Netwk, LossyShuntAdmittanceIsNetworkLoss) {
  NetFixture f(2);
  const cd zl(50, 10), ysh(0.01, 0.003);
  f.solver.Y(2, 2) = complex(1.0 / zl);
  f.source(1, complex(1, 0));
  f.line(1, 2, 50, 0.7f, 0, complex(ysh));
  f.solve();
  const cd zload = 1.0 / (1.0 / zl + ysh);
  const double bl = 2 * pi * 0.7 / 2.0, t = std::tan(bl);
  const cd zin = 50.0 * (zload + cd(0, 50 * t)) / (50.0 + cd(0, 1) * zload * t);
  const cd v2 = 1.0 / (std::cos(bl) + cd(0, 50 * std::sin(bl)) / zload);
  expect_near(f.ns->input_impedance, zin, 2e-5, "input impedance");
  EXPECT_NEAR(f.ns->network_loss, 0.5 * std::norm(v2) * ysh.real(), 1e-5 * f.ns->input_power);
  EXPECT_NEAR(f.ns->input_power, 0.5 * (1.0 / zin).real(), 1e-5 * f.ns->input_power);
}

// Coupled three-segment structure with a line between two unexcited
// segments and a two-port from the source segment: everything netwk reports
// against the nodal solution; a second call with the kept equations gives
// the same numbers without rebuilding them.
TEST(Netwk, CoupledStructureMatchesNodalSolution) {
  NetFixture f(4);
  const complex y[4][4] = {{{0.012f, 0.004f}, {-0.002f, 0.001f}, {0.0005f, -0.0003f}, {0.0001f, 0}},
                           {{-0.002f, 0.001f}, {0.009f, -0.003f}, {-0.001f, 0.0007f}, {0, 0.0002f}},
                           {{0.0005f, -0.0003f}, {-0.001f, 0.0007f}, {0.011f, 0.002f}, {0.0003f, 0}},
                           {{0.0001f, 0}, {0, 0.0002f}, {0.0003f, 0}, {0.008f, 0.001f}}};
  for (int s = 1; s <= 4; ++s)
    for (int t = 1; t <= 4; ++t) f.solver.Y(s, t) = y[s - 1][t - 1];
  f.source(1, complex(1, 0.5f));
  f.line(2, 3, 100, 0.45f, complex(0.001f, 0.002f), complex(0.0005f, -0.001f));
  f.two_port(1, 3, complex(0.002f, -0.001f), complex(-0.0015f, 0.0004f), complex(0.003f, 0.001f));
  f.solve();
  const Circuit c(f);
  const cd v1(1, 0.5);
  const cd iin = c.source_current(1);
  expect_near(f.ns->input_impedance, v1 / iin, 5e-5, "input impedance");
  for (int s = 1; s <= 4; ++s) expect_near(f.amps(s), c.structure_current(s), 5e-5, "segment current");
  // Loss: power into the networks at all ports.
  double loss = 0;
  for (int s = 1; s <= 4; ++s) loss += 0.5 * (c.v[s - 1] * std::conj(c.network_current(s))).real();
  EXPECT_NEAR(f.ns->network_loss, loss, 5e-5 * std::abs(loss));
  EXPECT_NEAR(f.ns->input_power, 0.5 * (v1 * std::conj(iin)).real(), 5e-5 * f.ns->input_power);
  EXPECT_EQ(f.ns->net_eq_count, 2);  // segments 2 and 3
  EXPECT_EQ(f.ns->net_src_count, 1);

  const std::vector<complex> first = f.e;
  const complex z_first = f.ns->input_impedance;
  const real loss_first = f.ns->network_loss;
  const int solves_first = f.solver.solves;
  f.report.clear();
  f.solve();  // net_solved is set: equations reused
  EXPECT_EQ(f.solver.solves - solves_first, 2) << "only the two solutions of the excitation";
  EXPECT_EQ(f.e, first);
  EXPECT_EQ(f.ns->input_impedance, z_first);
  EXPECT_EQ(f.ns->network_loss, loss_first);
}

// The same network problem solved through the factored interaction matrix:
// Z I = e with e = -V / (dl wavelength) means a gap admittance matrix
// Ys(s, t) = -Zinv(s, t) / dl(t); netwk through FactoredStructure (currents
// = solution, as cabc leaves the centre currents) must agree with the
// port model built from it.
TEST(Netwk, ThroughFactoredMatrix) {
  NetFixture f(3);
  const cd z[3][3] = {{{-300, 40}, {25, -10}, {5, 2}},
                      {{25, -10}, {-280, -30}, {-12, 6}},
                      {{5, 2}, {-12, 6}, {-310, 15}}};
  std::vector<complex> a(9);
  std::vector<lu_complex> work(work_vector_capacity);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[j + 3 * i] = complex(z[i][j]);
  std::vector<int> ip(3);
  StoragePlan plan;
  plan.matrix_case = 1;
  factrs(3, 3, a, ip, plan, work, f.report);
  auto cur = std::make_unique<CurrentCoefficients>();
  int conversions = 0, of_excitation = 0;
  FactoredStructure structure(a, ip, *f.geo, plan, work, *cur, [&](std::span<complex>, bool x) {
    ++conversions;
    of_excitation += x ? 1 : 0;
  });

  // Zinv by solving for the unit vectors in double.
  cd inv[3][3];
  {
    cd m[3][6];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 6; ++j) m[i][j] = j < 3 ? z[i][j] : cd(j - 3 == i ? 1 : 0);
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r)
        if (r != c) {
          const cd q = m[r][c] / m[c][c];
          for (int k = 0; k < 6; ++k) m[r][k] -= q * m[c][k];
        }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inv[i][j] = m[i][j + 3] / m[i][i];
  }
  for (int s = 1; s <= 3; ++s)
    for (int t = 1; t <= 3; ++t) f.solver.Y(s, t) = complex(-inv[s - 1][t - 1] / 0.1);
  f.source(1, complex(1, 0));
  f.line(2, 3, 75, 0.4f, complex(0, 0.002f), 0);
  f.solve();
  const complex z_port = f.ns->input_impedance;
  const std::vector<complex> i_port = f.e;

  f.ns->net_solved = 0;
  f.e.assign(3, complex(0, 0));
  etmns(0, 0, 0, 0, 0, 0, 0, f.e, ExcitationContext{*f.geo, f.sources, f.ground, false, f.wavelength, f.slope});
  netwk(f.e, *f.ns, {f.networks, f.sources, *f.geo, f.wavelength, 0, structure, f.report});
  EXPECT_EQ(conversions, 4) << "two unit responses, the bare excitation, the final solution";
  EXPECT_EQ(of_excitation, 2) << "slope-source currents belong to the excitation's solutions only";
  expect_near(f.ns->input_impedance, cd(z_port), 1e-4, "input impedance");
  for (int s = 0; s < 3; ++s) expect_near(f.e[s], cd(i_port[s]), 1e-4, "current");
}

// A two-port with y11 = y12 = 0 and y22 = 1/Z with both ports on one segment
// is a lumped load Z in its gap: the impedance matrix of the structure gains
// Z on that diagonal element. With port 1 on another segment that segment's
// gap is opened instead (y11 = 0: no current can flow).
TEST(Netwk, TwoPortWithOnlyY22IsALoad) {
  NetFixture f(3);
  const complex y[3][3] = {{{0.01f, 0.003f}, {-0.002f, 0.001f}, {0.0004f, 0}},
                           {{-0.002f, 0.001f}, {0.008f, -0.002f}, {-0.001f, 0.0005f}},
                           {{0.0004f, 0}, {-0.001f, 0.0005f}, {0.009f, 0.001f}}};
  for (int s = 1; s <= 3; ++s)
    for (int t = 1; t <= 3; ++t) f.solver.Y(s, t) = y[s - 1][t - 1];
  const cd zload(40, 25);
  f.source(1, complex(1, 0));
  f.two_port(2, 2, 0, 0, complex(1.0 / zload));
  f.solve();
  EXPECT_EQ(f.ns->net_eq_count, 1);

  // Z = Ys^-1 (3 x 3 inverse by cofactors), Z22 += zload, Yin = (Z')^-1 (1, 1).
  auto inv3 = [](const cd m[3][3], cd out[3][3]) {
    const cd det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
      }
  };
  cd ym[3][3], zm[3][3], yl[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ym[i][j] = cd(y[i][j]);
  inv3(ym, zm);
  zm[1][1] += zload;
  inv3(zm, yl);
  expect_near(f.ns->input_impedance, 1.0 / yl[0][0], 5e-5, "input impedance");
  EXPECT_NEAR(f.ns->network_loss, 0.5 * std::norm(f.amps(2)) * zload.real(), 5e-5 * f.ns->input_power);

  NetFixture g(3);
  g.solver.ys = f.solver.ys;
  g.source(1, complex(1, 0));
  g.two_port(3, 2, 0, 0, complex(1.0 / zload));
  g.solve();
  const Circuit c(g);
  EXPECT_LT(std::abs(g.amps(3)), 1e-9f) << "open gap";
  expect_near(g.ns->input_impedance, 1.0 / c.source_current(1), 5e-5, "input impedance, open gap");
}

// A line given with length 0 takes the distance between the centres of its
// port segments (metres), is printed with it and solved with it.
TEST(Netwk, ZeroLengthLineTakesCentreDistance) {
  NetFixture f(3);
  f.solver.Y(1, 1) = complex(0.002f, 0.001f);
  const cd zl(60, 30);
  f.solver.Y(3, 3) = complex(1.0 / zl);
  f.source(1, 1);
  f.line(1, 3, 50, 0);
  f.line(3, 1, 50, -1);  // a negative length as well
  // Centres 0.3 and 0.9 wavelengths along x, 0.4 up: distance 0.72111 wavelength.
  f.geo->seg_z[3] = 0.4f;
  print_network_data(f.networks, *f.ns, *f.geo, f.wavelength, f.report);
  const real d = f.wavelength * std::sqrt(0.6f * 0.6f + 0.4f * 0.4f);
  EXPECT_NEAR(f.ns->found_length[0], d, 1e-6f);
  EXPECT_NEAR(f.ns->found_length[1], d, 1e-6f);
  EXPECT_EQ(f.networks.net_params[0][1], 0.0f) << "the card keeps the length given";
  EXPECT_EQ(f.networks.net_params[1][1], -1.0f);
  EXPECT_NE(f.report.text().find("    5.0000E+01    1.4422E+00"), std::string::npos) << f.report.text();
  // Found once: a later table (another frequency) keeps the metres found.
  f.report.clear();
  print_network_data(f.networks, *f.ns, *f.geo, 2 * f.wavelength, f.report);
  EXPECT_NE(f.report.text().find("    5.0000E+01    1.4422E+00"), std::string::npos) << f.report.text();

  f.report.clear();
  f.solve();
  // Two identical lines in parallel: Z0 / 2.
  const double bl = 2 * pi * d / f.wavelength, t = std::tan(bl);
  const cd zin = 25.0 * (zl + cd(0, 25 * t)) / (25.0 + cd(0, 1) * zl * t);
  expect_near(f.ns->input_impedance, 1.0 / (cd(0.002, 0.001) + 1.0 / zin), 5e-5, "input impedance");
}

std::string sp(int n) { return std::string(n, ' '); }

// Column heading of the two tables (one layout), built item by item from
// the layout.
std::string column_heading() {
  return "\n" + sp(3) + "TAG" + sp(3) + "SEG." + sp(4) + "VOLTAGE (VOLTS)" + sp(9) + "CURRENT (AMPS)" +
         sp(9) + "IMPEDANCE (OHMS)" + sp(8) + "ADMIT" + "TANCE (MHOS)" + sp(6) + "POWER\n" + sp(3) +
         "NO." + sp(3) + "NO." + sp(4) + "REAL" + sp(8) + "IMAG." + sp(7) + "REAL" + sp(8) + "IMAG." +
         sp(7) + "REAL" + sp(8) + "IMAG." + sp(7) + "REAL" + sp(8) + "IMAG." + sp(5) + "(WATTS)\n";
}

TEST(Netwk, InputParameterTableWithoutNetworks) {
  NetFixture f(3);
  f.solver.Y(2, 2) = complex(0.01f, 0.005f);
  f.solver.Y(3, 3) = complex(0.02f, 0);
  f.source(2, complex(1, 0));
  // Slope source on segment 3: its line shows the current at end 1 from the
  // coefficients, A - B sin(pi len) + C cos(pi len).
  f.sources.qsrc_count = 1;
  f.sources.qsrc_seg[0] = 3;
  f.sources.qsrc_volts[0] = complex(2, 0);
  f.e.assign(3, complex(0, 0));
  f.e[1] = complex(-1 / (0.1f * 2.0f), 0);  // applied field of the source on segment 2
  // The synthetic structure gives segment 3 no current; its coefficients
  // are set by hand after the solve.
  struct SlopeSolver final : StructureSolver {
    PortStructure& base;
    explicit SlopeSolver(PortStructure& b) : base(b) {}
    void solve_currents(std::span<complex> v, bool x) override { base.solve_currents(v, x); }
    void segment_coefficients(int s, complex& a, complex& b, complex& c) const override {
      base.segment_coefficients(s, a, b, c);
      if (s == 3) {
        a = complex(0.02f, 0);
        b = complex(0, 0);
        c = complex(0, 0);
      }
    }
  } slope_solver(f.solver);
  netwk(f.e, *f.ns, {f.networks, f.sources, *f.geo, f.wavelength, 0, slope_solver, f.report});

  // I = 0.01 + j0.005 A: Z = 80 - j40, P = 0.005 W. Slope source: I = 0.04 A,
  // Z = 50, P = 0.04 W.
  const std::string want = "\n\n\n" + std::string(42, ' ') + "- - - ANTENNA INPUT PARAMETERS - - -\n" +
                           column_heading() +
                           "     1     2 1.00000E+00 0.00000E+00 1.00000E-02 5.00000E-03 8.00000E+01"
                           "-4.00000E+01 1.00000E-02 5.00000E-03 5.00000E-03\n"
                           "     2 *   3 2.00000E+00 0.00000E+00 4.00000E-02 0.00000E+00 5.00000E+01"
                           " 0.00000E+00 2.00000E-02 0.00000E+00 4.00000E-02\n";
  EXPECT_EQ(f.report.text(), want);
  EXPECT_NEAR(f.ns->input_power, 0.045f, 1e-8f);
  EXPECT_EQ(f.ns->network_loss, 0);
  EXPECT_NEAR(f.ns->input_impedance.real(), 50, 1e-4f);
}

// Connection-point table: the non-source point with its network voltage and
// the current its segment carries, then the source point with the structure
// current only; the input-parameter line adds the current into the line.
// A quarter-wave line (y11 = y22 = 0 up to rounding, y12 = j/Z0) keeps the
// printed figures round.
TEST(Netwk, ConnectionPointTableAndQuarterWaveLine) {
  NetFixture f(2);
  f.wavelength = 4.0f;
  f.solver.Y(1, 1) = complex(0.01f, 0);
  f.solver.Y(2, 2) = complex(0.02f, 0);  // 50 ohm load
  f.source(1, complex(1, 0));
  f.line(1, 2, 100, 1.0f);  // quarter wave at 4 m
  f.solve();
  // Quarter-wave transformer: Zin = Z0^2 / ZL = 200 ohm in parallel with
  // the 100 ohm of the source segment -> 66.67 ohm. With y12 = j/Z0 and
  // y22 = 0: V2 = -y12 V1 / YL = -j0.5 V, load current -j0.01 A, line
  // current at the source y12 V2 = 0.005 A.
  const std::string text = f.report.text();
  const std::string head = "\n\n\n" + std::string(27, ' ') +
                           "- - - STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS - - -\n" +
                           column_heading();
  ASSERT_EQ(text.substr(0, head.size()), head);
  std::string rest = text.substr(head.size());
  const std::string line1 = rest.substr(0, rest.find('\n'));
  // Network point: V = -j0.5 (the real part only rounding), I = -j0.01.
  EXPECT_EQ(line1.substr(0, 12), "     1     2");
  EXPECT_NEAR(std::stod(line1.substr(12, 12)), 0, 1e-6);
  EXPECT_EQ(line1.substr(24, 12), "-5.00000E-01");
  EXPECT_NEAR(std::stod(line1.substr(36, 12)), 0, 1e-8);
  EXPECT_EQ(line1.substr(48, 12), "-1.00000E-02");
  EXPECT_EQ(line1.substr(60, 12), " 5.00000E+01");
  rest = rest.substr(rest.find('\n') + 1);
  const std::string line2 = rest.substr(0, rest.find('\n'));
  EXPECT_EQ(line2.substr(0, 72),
            "     1     1 1.00000E+00 0.00000E+00 1.00000E-02 0.00000E+00 1.00000E+02");
  EXPECT_NE(text.find("     1     1 1.00000E+00 0.00000E+00 1.50000E-02"), std::string::npos)
      << "source line with the line current: " << text;
  EXPECT_NEAR(f.ns->input_impedance.real(), 66.6667f, 1e-3f);
  EXPECT_NEAR(f.ns->input_power, 0.0075f, 1e-8f);
  EXPECT_NEAR(f.ns->network_loss, 0, 1e-8f);

  // Later excitation cases of a receiving pattern leave the connection
  // table out but keep the input parameters.
  f.report.clear();
  f.ns->net_print_off = 1;
  f.solve();
  EXPECT_EQ(f.report.text().find("CONNECTION POINTS"), std::string::npos);
  EXPECT_NE(f.report.text().find("ANTENNA INPUT PARAMETERS"), std::string::npos);
  EXPECT_NEAR(f.ns->input_impedance.real(), 66.6667f, 1e-3f);
}

TEST(Netwk, NetworkDataTableLayouts) {
  NetFixture f(6);
  f.two_port(1, 3, complex(0.001f, -0.002f), complex(3e-4f, 0), complex(-1.5e-3f, 2.5e-5f));
  f.line(2, 4, 50, 1.25f, complex(0.01f, 0), 0);
  f.line(5, 6, 300, 0.5f, 0, 0, true);
  f.two_port(6, 2, 0, complex(0, 1e-3f), 0);
  print_network_data(f.networks, *f.ns, *f.geo, f.wavelength, f.report);
  const std::string nt_head =
      "\n" + sp(6) + "- FROM -" + sp(4) + "- TO -" + sp(26) +
      "-  -  ADMITTANCE MATRIX  ELEMENTS (MHOS)  -  -\n" + sp(6) + "TAG  SEG.   TAG  SEG." + sp(13) +
      "(ONE, ONE)" + sp(19) + "(ONE, TWO)" + sp(19) + "(TWO, TWO)\n" + sp(6) + "NO.   NO. " +
      "  NO.   NO." + sp(8) + "REAL" + sp(10) + "IMAG." + sp(9) + "REAL" + sp(10) + "IMAG." + sp(9) +
      "REAL" + sp(10) + "IMAG.\n";
  const std::string tl_head =
      "\n" + sp(6) + "- FROM -    - TO -" + sp(11) + "TRANSMISSION LINE" + sp(15) +
      "-  -  SHUNT ADMITTANCES (MHOS)  -  -" + sp(14) + "LINE\n" + sp(6) + "TAG  SEG.    TAG  SEG." +
      sp(6) + "IMPEDANCE" + sp(6) + "LENGTH" + sp(12) + "- END ONE -" + sp(17) + "- END TWO -" + sp(12) +
      "TYPE\n" + sp(6) + "NO.   NO.   NO.   NO." + sp(9) + "OHMS" + sp(8) + "METERS" + sp(9) + "REAL" +
      sp(10) + "IMAG." + sp(9) + "REAL" + sp(10) + "IMAG.\n";
  const std::string want =
      "\n\n\n" + std::string(44, ' ') + "- - - NETWORK DATA - - -\n" + nt_head +
      "        1     1     2     3     1.0000E-03   -2.0000E-03    3.0000E-04    0.0000E+00"
      "   -1.5000E-03    2.5000E-05           \n"
      "        3     6     1     2     0.0000E+00    0.0000E+00    0.0000E+00    1.0000E-03"
      "    0.0000E+00    0.0000E+00           \n" +
      tl_head +
      "        1     2     2     4     5.0000E+01    1.2500E+00    1.0000E-02    0.0000E+00"
      "    0.0000E+00    0.0000E+00   STRAIGHT\n"
      "        3     5     3     6     3.0000E+02    5.0000E-01    0.0000E+00    0.0000E+00"
      "    0.0000E+00    0.0000E+00   CROSSED \n";
  EXPECT_EQ(f.report.text(), want);

  // First card a line: lines first, then the two-ports.
  NetFixture g(4);
  g.line(1, 2, 50, 1);
  g.two_port(3, 4, complex(1e-3f, 0), 0, 0);
  print_network_data(g.networks, *g.ns, *g.geo, g.wavelength, g.report);
  const std::string& t = g.report.text();
  ASSERT_NE(t.find("TRANSMISSION LINE"), std::string::npos);
  EXPECT_LT(t.find("TRANSMISSION LINE"), t.find("ADMITTANCE MATRIX"));

  // Only lines: one pass.
  NetFixture h(2);
  h.line(1, 2, 50, 1, 0, 0, true);
  print_network_data(h.networks, *h.ns, *h.geo, h.wavelength, h.report);
  EXPECT_EQ(h.report.text().find("ADMITTANCE MATRIX"), std::string::npos);
  EXPECT_NE(h.report.text().find("CROSSED"), std::string::npos);
}

// Driving-point admittance asymmetry: Y(j, i) = I_j / len_i; the synthetic
// structure gives Y(j, i) = -Ys(j, i), so the relative asymmetry of the
// pair is |Ys(1,2) - Ys(2,1)| / |Ys(2,1)| = 0.1.
TEST(Netwk, AsymmetryReportTwoDrivingPoints) {
  NetFixture f(3);
  f.solver.Y(1, 1) = complex(0.01f, 0);
  f.solver.Y(3, 3) = complex(0.01f, 0);
  f.solver.Y(1, 3) = complex(0.0011f, 0);
  f.solver.Y(3, 1) = complex(0.001f, 0);
  f.source(1, 1);
  f.source(3, 1);
  f.source(1, 1);  // repeated: one driving point
  f.sources.asym_print = 1;
  f.solve();
  const std::string want = "\n\n\n   MAXIMUM RELATIVE ASYMMETRY OF THE DRIVING POINT ADMITTANCE MATRIX IS"
                           " 1.000E-01 FOR SEGMENTS    3 AND    1\n"
                           "   RMS RELATIVE ASYMMETRY IS 1.000E-01\n";
  EXPECT_EQ(f.report.text().substr(0, want.size()), want);

  // Kept equations: no second report.
  f.report.clear();
  f.solve();
  EXPECT_EQ(f.report.text().find("ASYMMETRY"), std::string::npos);

  // One driving point: nothing reported.
  NetFixture g(1);
  g.solver.Y(1, 1) = complex(0.01f, 0);
  g.source(1, 1);
  g.sources.asym_print = 1;
  g.solve();
  EXPECT_EQ(g.report.text().find("ASYMMETRY"), std::string::npos);
}

// 121 connection points (61 two-ports between distinct segments), or 121
// driving points for the asymmetry report: the dimension message and a stop.
TEST(Netwk, TooManyConnectionPointsStops) {
  for (bool asym : {false, true}) {
    NetFixture f(122);
    for (int i = 0; i < 61; ++i) f.two_port(2 * i + 1, 2 * i + 2, complex(1e-3f, 0), 0, complex(1e-3f, 0));
    f.sources.asym_print = asym ? 1 : 0;
    f.e.assign(122, complex(0, 0));
    EXPECT_THROW(netwk(f.e, *f.ns, f.ctx()), RunStop);
    EXPECT_EQ(f.report.text(), " ERROR - - NETWORK ARRAY DIMENSIONS TOO SMALL\n");
  }
  // 60 two-ports (120 points) are still accepted.
  NetFixture g(120);
  for (int s = 1; s <= 120; ++s) g.solver.Y(s, s) = complex(0.01f, 0);
  for (int i = 0; i < 60; ++i) g.two_port(2 * i + 1, 2 * i + 2, complex(1e-3f, 0), 0, complex(1e-3f, 0));
  g.source(1, 1);
  EXPECT_NO_THROW(g.solve());
  EXPECT_EQ(g.ns->net_eq_count + g.ns->net_src_count, 120);
}

}  // namespace
}  // namespace kel
