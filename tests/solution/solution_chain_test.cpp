// The solution chain on real wire structures: fill (cmset), storage plan
// and factorisation (fblock, factrs), excitation (etmns), structure and
// network solution (netwk through solgf and cabc).
//
// Physics: the thin half-wave dipole's input impedance; a symmetric build
// (plane or rotational cells) gives the currents of the unsymmetric build;
// a network load equals an impedance load; the slope-discontinuity source
// agrees with the applied-field source.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "solver/matrix/fill.hpp"
#include "solver/solution/excitation.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/network.hpp"
#include "solver/solution/storage_plan.hpp"
#include "solver/solution/symmetric_solve.hpp"
#include "tests/matrix/structures.hpp"

namespace kel {
namespace {

using test::End;
using test::WireBuilder;

struct Chain {
  std::unique_ptr<StructureTables> geo;
  LoadCards load_cards;
  SourceCards sources;
  NetworkCards networks;
  GroundAtFrequency ground;
  KernelState ks;
  JunctionList list;
  std::unique_ptr<CurrentCoefficients> cur = std::make_unique<CurrentCoefficients>();
  std::unique_ptr<SegmentLoads> loads = std::make_unique<SegmentLoads>();
  std::unique_ptr<NetworkState> ns = std::make_unique<NetworkState>();
  SlopeSourceRecord slope;
  Report report;
  StoragePlan plan;
  std::vector<complex> a, e;
  std::vector<lu_complex> work = std::vector<lu_complex>(work_vector_capacity);
  std::vector<int> ip;
  real wavelength = 1.0f;  // metres: the tables are in wavelengths and metres alike

  explicit Chain(std::unique_ptr<StructureTables> g) : geo(std::move(g)) {}

  void factor() {
    const int neq = geo->NEQ(), cell = geo->cell_neq();
    fblock(cell, neq, IRESRV, 0, geo->symmetry_flag, plan, report);
    a.assign(static_cast<std::size_t>(neq) * cell, complex(0, 0));
    ip.assign(neq, 0);
    FillContext fc{*geo, ks, list, report};
    cmset(fc, plan, *loads, load_cards.load_count, neq, a, 1.0f, 0);
    factrs(cell, neq, a, ip, plan, work, report);
  }
  void solve() {
    e.assign(geo->NEQ() + geo->n_patch, complex(0, 0));
    ExcitationContext x{*geo, sources, ground, load_cards.load_count > 0, wavelength, slope};
    x.ks = &ks;
    x.list = &list;
    x.loads = loads.get();
    x.report = &report;
    etmns(0, 0, 0, 0, 0, 0, sources.excitation_type, e, x);
    FactoredStructure structure(a, ip, *geo, plan, work, *cur, [&](std::span<complex> v, bool excitation) {
      const std::size_t n = excitation ? static_cast<std::size_t>(slope.qsrc_used_count) : 0;
      cabc(*geo, list, report, *cur, v, std::span<const int>(slope.qsrc_used_seg.data(), n),
           std::span<const complex>(slope.qsrc_used_volts.data(), n), wavelength);
    });
    netwk(e, *ns, {networks, sources, *geo, wavelength, 0, structure, report});
    ns->net_solved = 1;
  }
  void voltage_source(int seg, complex v) {
    sources.excitation_type = 0;
    sources.vsrc_seg[sources.vsrc_count] = seg;
    sources.vsrc_volts[sources.vsrc_count++] = v;
  }
  void slope_source(int seg, complex v) {
    sources.excitation_type = 5;
    sources.qsrc_seg[sources.qsrc_count] = seg;
    sources.qsrc_volts[sources.qsrc_count++] = v;
  }
};

std::unique_ptr<StructureTables> dipole(int n, double length, double radius) {
  WireBuilder w;
  w.wire({0, 0, -0.5 * length}, {0, 0, 0.5 * length}, n, radius);
  return w.build();
}

TEST(SolutionChain, HalfWaveDipoleImpedance) {
  Chain c(dipole(21, 0.5, 0.001));
  c.factor();
  c.voltage_source(11, complex(1, 0));
  c.solve();
  const complex z = c.ns->input_impedance;
  EXPECT_GT(z.real(), 75);
  EXPECT_LT(z.real(), 95);
  EXPECT_GT(z.imag(), 30);
  EXPECT_LT(z.imag(), 60);
  EXPECT_NEAR(c.ns->input_power, 0.5f * (real(1) / z).real(), 1e-6f);
  // The current vanishes towards the free ends and peaks at the feed.
  EXPECT_LT(std::abs(c.e[0]), 0.2f * std::abs(c.e[10]));
  EXPECT_LT(std::abs(c.e[20]), 0.2f * std::abs(c.e[10]));
}

// Slope-discontinuity source at the feed: close to the applied-field source.
// The two gap models differ (the slope source's charge model over
// ln(2h/a) - 1 gives some 15 % more resistance on this 21-segment dipole,
// the difference growing with finer segments of a thick wire).
TEST(SolutionChain, SlopeSourceAgreesWithAppliedField) {
  Chain c(dipole(21, 0.5, 0.001));
  c.factor();
  c.voltage_source(11, complex(1, 0));
  c.solve();
  const complex z_applied = c.ns->input_impedance;
  c.sources.vsrc_count = 0;
  c.slope_source(11, complex(1, 0));
  const int end1 = c.geo->conn_end1[11];
  c.ns->net_solved = 0;
  c.report.clear();
  c.solve();
  const complex z_slope = c.ns->input_impedance;
  EXPECT_NE(c.report.text().find("     0 *  11"), std::string::npos) << c.report.text();
  EXPECT_LT(std::abs(z_slope.real() - z_applied.real()), 0.2f * z_applied.real()) << z_slope << z_applied;
  EXPECT_LT(std::abs(z_slope.imag() - z_applied.imag()), 0.2f * z_applied.imag()) << z_slope << z_applied;
  EXPECT_EQ(c.geo->conn_end1[11], end1);
}

// A two-port with y11 = y12 = 0, y22 = 1/Z on one segment is the impedance
// load Z there (LD type 4 puts Z / length on the segment): the same input
// impedance, for both kinds of source. With the slope source this needs the
// network's unit responses to leave out the source current.
TEST(SolutionChain, NetworkLoadEqualsImpedanceLoad) {
  const complex zload(50, 80);
  for (int kind : {0, 5}) {
    Chain loaded(dipole(21, 0.5, 0.001));
    loaded.load_cards.load_count = 1;
    loaded.loads->seg_load_impedance[6] = zload / loaded.geo->seg_length[6];
    loaded.factor();
    Chain net(dipole(21, 0.5, 0.001));
    net.factor();
    for (Chain* c : {&loaded, &net}) {
      if (kind == 0)
        c->voltage_source(11, complex(1, 0));
      else
        c->slope_source(11, complex(1, 0));
    }
    net.networks.net_count = 1;
    net.networks.net_type[0] = 1;
    net.networks.net_seg1[0] = net.networks.net_seg2[0] = 6;
    const complex y = real(1) / zload;
    net.networks.net_params[0] = {0, 0, 0, 0, y.real(), y.imag()};
    loaded.solve();
    net.solve();
    EXPECT_LT(std::abs(net.ns->input_impedance - loaded.ns->input_impedance),
              2e-4f * std::abs(loaded.ns->input_impedance))
        << "source kind " << kind << ": " << net.ns->input_impedance << " vs " << loaded.ns->input_impedance;
    for (int s = 0; s < 21; ++s)
      EXPECT_LT(std::abs(net.e[s] - loaded.e[s]), 2e-4f * std::abs(loaded.e[10])) << kind << " segment " << s + 1;
    // The power the network absorbs is the load's 0.5 |I|^2 R.
    const real i6 = std::abs(loaded.e[5]) * loaded.wavelength;
    EXPECT_NEAR(net.ns->network_loss, 0.5f * i6 * i6 * zload.real(), 1e-3f * net.ns->input_power);
  }
}

// Four vertical dipoles of 11 segments: cells related by reflections in the
// x and y planes (symmetry flag 1, cells: original, x mirrored, y mirrored,
// both) or by quarter turns about z (flag -1). Fed on the first dipole only,
// so every mode is excited. The mode solution must give the currents of the
// same structure solved as one cell.
TEST(SolutionChain, SymmetricBuildsMatchUnsymmetric) {
  struct Build {
    int flag;
    End centre[4];
  };
  const Build builds[] = {
      {1, {{0.3, 0.2, 0}, {-0.3, 0.2, 0}, {0.3, -0.2, 0}, {-0.3, -0.2, 0}}},
      {-1, {{0.35, 0.1, 0}, {-0.1, 0.35, 0}, {-0.35, -0.1, 0}, {0.1, -0.35, 0}}},
  };
  for (const Build& b : builds) {
    WireBuilder w;
    for (const End& c : b.centre) w.wire({c.x, c.y, -0.24}, {c.x, c.y, 0.24}, 11, 0.002);
    Chain sym(w.build()), plain(w.build());
    sym.geo->n_seg_cell = 11;
    sym.geo->symmetry_flag = b.flag;
    for (Chain* c : {&sym, &plain}) {
      c->factor();
      c->voltage_source(6, complex(1, 0));
      c->solve();
    }
    EXPECT_EQ(sym.plan.matrix_case, 2);
    EXPECT_EQ(plain.plan.matrix_case, 1);
    for (int s = 0; s < 44; ++s)
      EXPECT_LT(std::abs(sym.e[s] - plain.e[s]), 2e-4f * std::abs(plain.e[5])) << b.flag << " segment " << s + 1;
    EXPECT_LT(std::abs(sym.ns->input_impedance - plain.ns->input_impedance),
              2e-4f * std::abs(plain.ns->input_impedance));
  }
}

}  // namespace
}  // namespace kel
