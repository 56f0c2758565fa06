// factrs / solves against a plain LU solution of the full matrix.
//
// A structure of p identical cells has an interaction matrix whose cell
// blocks depend only on the relation between the two cells: for rotational
// symmetry C(l, k) = G((k - l) mod p), for reflections in coordinate planes
// C(l, k) = G(l xor k) (cells numbered from 0). The test draws the blocks G,
// builds the full NEQ x NEQ matrix in the global unknown order (all
// segments, then all patch unknowns) and solves it with factr / solve; the
// fill's mode blocks Mm = sum_k S(m, k) G(k - 1) go through factrs / solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "solver/solution/lu.hpp"
#include "solver/solution/storage_plan.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace kel {
namespace {

struct Case {
  const char* name;
  int p, flag, seg_cell, patch_cell, nrh;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Symmetric {
  int p, flag, nsc, npc, np_eq, neq, n, m;
  std::vector<std::vector<complex>> g;  // g[k][i * np_eq + r]
  StoragePlan plan;

  Symmetric(const Case& c, unsigned seed)
      : p(c.p), flag(c.flag), nsc(c.seg_cell), npc(c.patch_cell), np_eq(nsc + 2 * npc),
        neq(p * np_eq), n(p * nsc), m(p * npc) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    g.assign(p, std::vector<complex>(np_eq * np_eq));
    for (int k = 0; k < p; ++k)
      for (auto& v : g[k]) v = complex(u(rng), u(rng)) * (k == 0 ? 1.0f : 0.4f);
    // A dominant self block keeps the full matrix well conditioned.
    for (int i = 0; i < np_eq; ++i) g[0][i * np_eq + i] += complex(3.0f * np_eq, 1);
    plan.matrix_case = p > 1 ? 2 : 1;
    if (p > 1) set_symmetry_modes(plan.symmetry_modes, p, flag);
  }

  int relation(int l, int k) const { return flag < 0 ? ((k - l) % p + p) % p : (l ^ k); }
  // Global index of local unknown i of cell k (both from 0).
  int global(int k, int i) const { return i < nsc ? k * nsc + i : n + k * 2 * npc + (i - nsc); }

  // Full matrix in the solver's layout (unknown j of equation i at j + i*neq).
  std::vector<complex> full() const {
    std::vector<complex> a(static_cast<std::size_t>(neq) * neq);
    for (int l = 0; l < p; ++l)
      for (int k = 0; k < p; ++k)
        for (int i = 0; i < np_eq; ++i)
          for (int r = 0; r < np_eq; ++r)
            a[global(k, r) + static_cast<std::size_t>(global(l, i)) * neq] =
                g[relation(l, k)][i * np_eq + r];
    return a;
  }
  // Mode blocks as the fill stores them: block m (from 1), equation i,
  // unknown j at (m - 1) np_eq + (j - 1) + (i - 1) neq.
  std::vector<complex> modes() const {
    std::vector<complex> a(static_cast<std::size_t>(neq) * np_eq, complex(0, 0));
    for (int md = 1; md <= p; ++md)
      for (int i = 0; i < np_eq; ++i)
        for (int r = 0; r < np_eq; ++r) {
          complex s(0, 0);
          for (int k = 1; k <= p; ++k) {
            const complex w = p > 1 ? plan.symmetry_modes(md, k) : complex(1, 0);
            s += w * g[k - 1][i * np_eq + r];
          }
          a[(md - 1) * np_eq + r + static_cast<std::size_t>(i) * neq] = s;
        }
    return a;
  }
};

class SymmetricSolve : public ::testing::TestWithParam<Case> {};

TEST_P(SymmetricSolve, EqualsFullLuSolution) {
  const Case& c = GetParam();
  Symmetric s(c, 17u + static_cast<unsigned>(c.p * 31 + c.seg_cell));
  Report report;
  std::vector<lu_complex> work(work_vector_capacity);

  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<complex> b(static_cast<std::size_t>(s.neq) * c.nrh);
  for (auto& v : b) v = complex(u(rng), u(rng));

  std::vector<complex> full = s.full();
  std::vector<int> ipf(s.neq);
  factr(s.neq, full, ipf, s.neq, work, report);
  std::vector<complex> want = b;
  for (int col = 0; col < c.nrh; ++col)
    solve(s.neq, full, ipf, std::span(want).subspan(col * s.neq, s.neq), s.neq, work);

  std::vector<complex> a = s.modes();
  std::vector<int> ip(s.neq);
  factrs(s.np_eq, s.neq, a, ip, s.plan, work, report);
  solves(a, ip, b, s.neq, c.nrh, s.nsc, s.n, s.npc, s.m, s.plan, work);

  double worst = 0;
  for (std::size_t i = 0; i < b.size(); ++i)
    worst = std::max(worst, double(std::abs(b[i] - want[i])) / std::abs(want[i]) );
  EXPECT_LT(worst, 2e-5) << c.name;
  EXPECT_EQ(report.text(), "") << "no small pivots";
}

INSTANTIATE_TEST_SUITE_P(
    Cells, SymmetricSolve,
    ::testing::Values(Case{"none", 1, 0, 5, 2, 1}, Case{"rotation3", 3, -1, 3, 2, 1},
                      Case{"rotation4_wires", 4, -1, 4, 0, 2}, Case{"rotation5_patches", 5, -1, 0, 2, 1},
                      Case{"rotation16", 16, -1, 1, 1, 1}, Case{"plane2", 2, 1, 4, 1, 1},
                      Case{"plane4", 4, 1, 2, 2, 2}, Case{"plane8", 8, 2, 3, 1, 1},
                      Case{"plane8_patches", 8, 1, 0, 1, 1}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A right-hand side equal in all cells excites mode 1 only; the solution is
// then equal in all cells too.
TEST(SymmetricSolveModes, UniformRightHandSideStaysUniform) {
  for (int flag : {-1, 1}) {
    Symmetric s(Case{"u", 4, flag, 2, 1, 1}, 3);
    Report report;
    std::vector<lu_complex> work(work_vector_capacity);
    std::vector<complex> a = s.modes();
    std::vector<int> ip(s.neq);
    factrs(s.np_eq, s.neq, a, ip, s.plan, work, report);
    const complex seg[2] = {{1, 2}, {-0.5f, 0.25f}}, pat[2] = {{0.3f, 0}, {0, -0.7f}};
    std::vector<complex> b(s.neq);
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 2; ++i) b[k * 2 + i] = seg[i];
      for (int i = 0; i < 2; ++i) b[s.n + k * 2 + i] = pat[i];
    }
    solves(a, ip, b, s.neq, 1, s.nsc, s.n, s.npc, s.m, s.plan, work);
    for (int k = 1; k < 4; ++k) {
      for (int i = 0; i < 2; ++i) EXPECT_LT(std::abs(b[k * 2 + i] - b[i]), 1e-6f * std::abs(b[i]));
      for (int i = 0; i < 2; ++i)
        EXPECT_LT(std::abs(b[s.n + k * 2 + i] - b[s.n + i]), 1e-6f * std::abs(b[s.n + i]));
    }
  }
}

// Identity blocks: every mode block is the identity, so solves is the
// forward transform followed by the inverse one, with 1/p applied once;
// the vector comes back, through the reordering to cell order and back.
TEST(SymmetricSolveModes, IdentitySolveReturnsTheVector) {
  for (const Case& c : {Case{"r", 3, -1, 2, 1, 1}, Case{"p", 8, 1, 1, 2, 1}, Case{"w", 4, -1, 3, 0, 1}}) {
    Symmetric s(c, 1);
    for (auto& blk : s.g) std::fill(blk.begin(), blk.end(), complex(0, 0));
    for (int i = 0; i < s.np_eq; ++i) s.g[0][i * s.np_eq + i] = 1;
    Report report;
    std::vector<lu_complex> work(work_vector_capacity);
    std::vector<complex> a = s.modes();
    std::vector<int> ip(s.neq);
    factrs(s.np_eq, s.neq, a, ip, s.plan, work, report);
    std::vector<complex> b(s.neq);
    for (int i = 0; i < s.neq; ++i) b[i] = complex(static_cast<real>(i + 1), static_cast<real>(-i));
    const std::vector<complex> start = b;
    solves(a, ip, b, s.neq, 1, s.nsc, s.n, s.npc, s.m, s.plan, work);
    for (int i = 0; i < s.neq; ++i) EXPECT_LT(std::abs(b[i] - start[i]), 1e-5f * std::abs(start[i])) << c.name << i;
  }
}

// solgf passes the structure counts through to solves.
TEST(SymmetricSolveModes, SolgfUsesStructureCounts) {
  Symmetric s(Case{"g", 2, 1, 2, 1, 1}, 9);
  auto geo = std::make_unique<StructureTables>();
  geo->n_seg = s.n;
  geo->n_seg_cell = s.nsc;
  geo->n_patch = s.m;
  geo->n_patch_cell = s.npc;
  Report report;
  std::vector<lu_complex> work(work_vector_capacity);
  std::vector<complex> a = s.modes(), full = s.full();
  std::vector<int> ip(s.neq), ipf(s.neq);
  factrs(s.np_eq, s.neq, a, ip, s.plan, work, report);
  factr(s.neq, full, ipf, s.neq, work, report);
  std::vector<complex> b(s.neq);
  for (int i = 0; i < s.neq; ++i) b[i] = complex(1, static_cast<real>(i));
  std::vector<complex> want = b;
  solve(s.neq, full, ipf, want, s.neq, work);
  solgf(a, ip, b, *geo, s.plan, work);
  for (int i = 0; i < s.neq; ++i) EXPECT_LT(std::abs(b[i] - want[i]), 2e-5f * std::abs(want[i]));
}

}  // namespace
}  // namespace kel
