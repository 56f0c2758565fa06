// Blocked factorisation and solution on scratch units (facio, lfactr,
// lunscr, ltsolv, and the file cases of factrs / solves).
//
// The blocked factorisation eliminates along stored columns in the same
// order of operations as factr does along its working column, so its
// factors must equal, bit for bit, those of factr applied to the transposed
// storage; the solve must give the double-precision solution of the stored
// system; the scratch units must hold the records the later stages read.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "shared/stop.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/out_of_core.hpp"
#include "solver/solution/scratch_units.hpp"
#include "solver/solution/storage_plan.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace kel {
namespace {

using cd = std::complex<double>;

// Stored array of order n (element of stored row i, column c at (i-1) +
// (c-1) n): a diagonally dominant matrix with its rows and columns shuffled
// (every elimination step must interchange, and the system stays well
// conditioned), or plain Gaussian entries.
std::vector<complex> test_matrix(int n, bool shuffled, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<complex> d(static_cast<std::size_t>(n) * n);
  for (auto& v : d) v = complex(g(gen), g(gen));
  if (!shuffled) return d;
  for (int i = 0; i < n; ++i) d[i + i * n] += complex(3.0f * n, 1.0f);
  std::vector<int> rows(n), cols(n);
  for (int i = 0; i < n; ++i) rows[i] = cols[i] = i;
  std::shuffle(rows.begin(), rows.end(), gen);
  std::shuffle(cols.begin(), cols.end(), gen);
  std::vector<complex> s(d.size());
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < n; ++c) s[rows[i] + cols[c] * n] = d[i + c * n];
  return s;
}

std::vector<complex> transposed(const std::vector<complex>& s, int n) {
  std::vector<complex> t(s.size());
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < n; ++c) t[c + i * n] = s[i + c * n];
  return t;
}

// Solution in double of the system of the stored array: equation c is
// sum_i S(i, c) x(i) = b(c).
std::vector<cd> reference_solve(const std::vector<complex>& s, int n, const std::vector<complex>& b) {
  std::vector<std::vector<cd>> m(n, std::vector<cd>(n + 1));
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < n; ++i) m[c][i] = cd(s[i + c * n]);
    m[c][n] = cd(b[c]);
  }
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int r = k + 1; r < n; ++r)
      if (std::abs(m[r][k]) > std::abs(m[p][k])) p = r;
    std::swap(m[k], m[p]);
    for (int r = k + 1; r < n; ++r) {
      const cd f = m[r][k] / m[k][k];
      for (int j = k; j <= n; ++j) m[r][j] -= f * m[k][j];
    }
  }
  std::vector<cd> x(n);
  for (int k = n - 1; k >= 0; --k) {
    cd sum = m[k][n];
    for (int j = k + 1; j < n; ++j) sum -= m[k][j] * x[j];
    x[k] = sum / m[k][k];
  }
  return x;
}

StoragePlan blocked_plan(int matrix_case, int n, int w) {
  StoragePlan plan;
  plan.matrix_case = matrix_case;
  plan.fact_cols_per_block = w;
  plan.fact_blocks = (n - 1) / w + 1;
  plan.fact_cols_last = n - (plan.fact_blocks - 1) * w;
  plan.block_cols = plan.fact_cols_per_block;
  plan.n_matrix_blocks = plan.fact_blocks;
  plan.last_block_cols = plan.fact_cols_last;
  return plan;
}

// The stored array as block records on unit u (record length w n, the
// columns of a short last block zero).
void write_blocks(ScratchUnits& units, const std::vector<complex>& s, int n, int w, int u) {
  const int nb = (n - 1) / w + 1;
  for (int b = 0; b < nb; ++b) {
    std::vector<complex> rec(static_cast<std::size_t>(w) * n, complex(0, 0));
    for (int c = 0; c < w && b * w + c < n; ++c)
      std::copy_n(s.begin() + static_cast<std::ptrdiff_t>(b * w + c) * n, n, rec.begin() + static_cast<std::ptrdiff_t>(c) * n);
    blckot(units, std::span<const complex>(rec), u, 0);
  }
}

std::vector<complex> read_record(ScratchUnits& units, int u, std::size_t size) {
  std::vector<complex> rec(size);
  blckin(units, std::span<complex>(rec), u, 1, 0);
  return rec;
}

struct Blocking {
  int n, w, p;
  bool shuffled;
};

const Blocking blockings[] = {
    {8, 4, 1, true},    // exactly two blocks: one pass with the first flag
    {9, 4, 1, true},    // short last block of one column
    {23, 5, 1, true},   // five blocks, last of three
    {6, 1, 1, true},    // one column per block
    {12, 4, 1, false},  // Gaussian entries
    {7, 3, 3, true},    // three matrices one after the other
    {10, 4, 2, false},
    // wider blocks: the later passes go through the panel sweeps, with
    // panel remainders (24 = 16 + 8, 17 = 16 + 1) and, at 600, threads
    {150, 24, 1, true},
    {131, 17, 2, false},
    {600, 100, 1, true},
};

TEST(FileFactorisation, blocks_equal_factr_of_the_transposed_storage_bit_for_bit) {
  for (const Blocking& bk : blockings) {
    SCOPED_TRACE(testing::Message() << "n " << bk.n << " w " << bk.w << " p " << bk.p);
    const int n = bk.n, w = bk.w;
    const StoragePlan plan = blocked_plan(3, n, w);
    Report report;
    ScratchUnits units(report);
    std::vector<std::vector<complex>> mats;
    for (int m = 0; m < bk.p; ++m) {
      mats.push_back(test_matrix(n, bk.shuffled, 11u + m));
      write_blocks(units, mats.back(), n, w, 11);
    }
    std::vector<complex> a(2 * static_cast<std::size_t>(w) * n, complex(9, 9));
    std::vector<int> piv(static_cast<std::size_t>(bk.p) * n);
    std::vector<lu_complex> work(n);
    facio(units, a, n, bk.p, piv, 11, 12, 13, 14, plan, work, report);
    EXPECT_EQ(units.record_count(12), bk.p * plan.fact_blocks);
    EXPECT_EQ(units.position(12), 0);

    for (int m = 0; m < bk.p; ++m) {
      std::vector<complex> t = transposed(mats[m], n);
      std::vector<int> ip(n);
      Report core_report;
      factr(n, t, ip, n, work, core_report);
      const std::vector<complex> factors = transposed(t, n);  // back to the stored orientation
      for (int k = 0; k < n; ++k) EXPECT_EQ(piv[m * n + k], ip[k]) << "matrix " << m << " step " << k + 1;
      for (int b = 0; b < plan.fact_blocks; ++b) {
        const std::vector<complex> rec = read_record(units, 12, static_cast<std::size_t>(w) * n);
        for (int c = 0; c < w && b * w + c < n; ++c)
          for (int i = 0; i < n; ++i)
            EXPECT_EQ(rec[i + c * n], factors[i + (b * w + c) * n])
                << "matrix " << m << " row " << i + 1 << " column " << b * w + c + 1;
      }
    }
    EXPECT_NE(report.text().find(" CP TIME TAKEN FOR FACTORIZATION = "), std::string::npos);
  }
}

TEST(FileFactorisation, solution_is_the_double_solution_of_the_stored_system) {
  // The largest relative difference from the double-precision solution,
  // in-core (factr/solve of the same system) against blocked on units.
  for (const Blocking& bk : blockings) {
    SCOPED_TRACE(testing::Message() << "n " << bk.n << " w " << bk.w << " p " << bk.p);
    const int n = bk.n, w = bk.w, p = bk.p;
    const StoragePlan plan = blocked_plan(3, n, w);
    Report report;
    ScratchUnits units(report);
    std::vector<std::vector<complex>> mats;
    for (int m = 0; m < p; ++m) {
      mats.push_back(test_matrix(n, bk.shuffled, 101u + m));
      write_blocks(units, mats.back(), n, w, 11);
    }
    std::vector<complex> a(2 * static_cast<std::size_t>(w) * n);
    std::vector<int> piv(static_cast<std::size_t>(p) * n), perm(piv.size());
    std::vector<lu_complex> work(n);
    facio(units, a, n, p, piv, 11, 12, 13, 14, plan, work, report);
    lunscr(units, a, n, p, perm, piv, 12, 13, 14, plan);
    ASSERT_EQ(units.record_count(13), p * plan.fact_blocks);
    ASSERT_EQ(units.record_count(14), p * plan.fact_blocks);
    // unit 14 holds each matrix's blocks of unit 13 in reverse order
    {
      std::vector<std::vector<complex>> fwd, rev;
      for (int k = 0; k < p * plan.fact_blocks; ++k) fwd.push_back(read_record(units, 13, a.size() / 2));
      for (int k = 0; k < p * plan.fact_blocks; ++k) rev.push_back(read_record(units, 14, a.size() / 2));
      for (int m = 0; m < p; ++m)
        for (int b = 0; b < plan.fact_blocks; ++b)
          EXPECT_EQ(fwd[m * plan.fact_blocks + b], rev[m * plan.fact_blocks + plan.fact_blocks - 1 - b]);
      units.rewind(13);
      units.rewind(14);
    }
    // two right-hand sides per matrix, ltsolv per matrix without rewinding
    const int nrh = 2, ldb = n + 3;
    double worst_file = 0, worst_core = 0;
    std::mt19937 gen(7);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<std::vector<complex>> rhs(p);
    std::vector<complex> b(static_cast<std::size_t>(nrh) * ldb * p, complex(0, 0));
    for (int m = 0; m < p; ++m) {
      std::vector<complex> bm(static_cast<std::size_t>(nrh) * ldb, complex(5, 5));  // padding untouched
      for (int c = 0; c < nrh; ++c)
        for (int i = 0; i < n; ++i) bm[c * ldb + i] = complex(g(gen), g(gen));
      rhs[m] = bm;
      ltsolv(units, a, n, std::span<const int>(perm).subspan(m * n, n), bm, ldb, nrh, 13, 14, plan);
      for (int c = 0; c < nrh; ++c) {
        const std::vector<complex> bc(rhs[m].begin() + c * ldb, rhs[m].begin() + c * ldb + n);
        const std::vector<cd> x = reference_solve(mats[m], n, bc);
        double xmax = 0;
        for (const cd& v : x) xmax = std::max(xmax, std::abs(v));
        // in core: factr / solve of the interaction-matrix orientation
        std::vector<complex> core = mats[m];
        std::vector<int> ip(n);
        Report core_report;
        factr(n, core, ip, n, work, core_report);
        std::vector<complex> xc = bc;
        solve(n, core, ip, xc, n, work);
        for (int i = 0; i < n; ++i) {
          worst_file = std::max(worst_file, std::abs(cd(bm[c * ldb + i]) - x[i]) / xmax);
          worst_core = std::max(worst_core, std::abs(cd(xc[i]) - x[i]) / xmax);
        }
        for (int i = n; i < ldb; ++i) EXPECT_EQ(bm[c * ldb + i], complex(5, 5));
      }
    }
    // well-conditioned shuffled systems: a few units of the last place;
    // Gaussian ones: no worse than in core
    if (bk.shuffled) {
      EXPECT_LT(worst_file, 3e-7);
    } else {
      EXPECT_LT(worst_file, std::max(4 * worst_core, 3e-7)) << "in core " << worst_core;
    }
  }
}

// A small pivot in the blocked factorisation is reported with the number
// of the step before it (in core factr names the step itself), and the
// factorisation goes on.
TEST(FileFactorisation, small_pivot_line_names_the_step_before) {
  struct Case {
    int n, w, small_step;
    std::string line;
  };
  const Case cases[] = {
      {4, 2, 3, " PIVOT(  2)=  9.99999996E-13"},  // first pair, first column of the second block
      {6, 2, 6, " PIVOT(  5)=  9.99999996E-13"},  // last block, adjacent pass
      {6, 2, 2, " PIVOT(  1)=  9.99999996E-13"},  // first block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<complex> s(static_cast<std::size_t>(c.n) * c.n, complex(0, 0));
    for (int i = 0; i < c.n; ++i) s[i + i * c.n] = complex(i + 1 == c.small_step ? 1e-6f : 1.0f, 0);
    const StoragePlan plan = blocked_plan(3, c.n, c.w);
    Report report;
    ScratchUnits units(report);
    write_blocks(units, s, c.n, c.w, 11);
    std::vector<complex> a(2 * static_cast<std::size_t>(c.w) * c.n);
    std::vector<int> piv(c.n);
    std::vector<lu_complex> work(c.n);
    facio(units, a, c.n, 1, piv, 11, 12, 13, 14, plan, work, report);
    EXPECT_NE(report.text().find(c.line + "\n"), std::string::npos) << report.text();
    EXPECT_EQ(report.text().find("PIVOT("), report.text().rfind("PIVOT(")) << "one line only";
  }
}

// Records short of what a stage reads: the end-of-file line with the unit,
// the record count asked for and the call site, then the stop.
TEST(FileFactorisation, end_of_file_names_unit_and_call_site) {
  const int n = 6, w = 2;
  const StoragePlan plan = blocked_plan(3, n, w);
  const std::vector<complex> s = test_matrix(n, true, 3);
  struct Case {
    const char* what;
    std::string line;
    void (*run)(ScratchUnits&, const StoragePlan&, const std::vector<complex>&);
  };
  const Case cases[] = {
      {"facio: matrix missing", " EOF ON UNIT 11 NBLKS=   1 NEOF=    17",
       [](ScratchUnits& u, const StoragePlan& pl, const std::vector<complex>&) {
         std::vector<complex> a(24);
         std::vector<int> piv(6);
         std::vector<lu_complex> work(6);
         facio(u, a, 6, 1, piv, 11, 12, 13, 14, pl, work, u.report());
       }},
      {"facio: last block missing", " EOF ON UNIT 11 NBLKS=   1 NEOF=    18",
       [](ScratchUnits& u, const StoragePlan& pl, const std::vector<complex>&) {
         // two of the three blocks
         const std::vector<complex> rec(12, complex(1, 0));
         blckot(u, std::span<const complex>(rec), 11, 0);
         blckot(u, std::span<const complex>(rec), 11, 0);
         u.rewind(11);
         std::vector<complex> a(24);
         std::vector<int> piv(6);
         std::vector<lu_complex> work(6);
         facio(u, a, 6, 1, piv, 11, 12, 13, 14, pl, work, u.report());
       }},
      {"lunscr: no factors", " EOF ON UNIT 12 NBLKS=   1 NEOF=   121",
       [](ScratchUnits& u, const StoragePlan& pl, const std::vector<complex>&) {
         std::vector<complex> a(12);
         std::vector<int> perm(6), piv = {1, 2, 3, 4, 5, 6};
         lunscr(u, a, 6, 1, perm, piv, 12, 13, 14, pl);
       }},
      {"ltsolv: no forward blocks", " EOF ON UNIT 13 NBLKS=   1 NEOF=   121",
       [](ScratchUnits& u, const StoragePlan& pl, const std::vector<complex>&) {
         std::vector<complex> a(12), b(6);
         std::vector<int> perm = {1, 2, 3, 4, 5, 6};
         ltsolv(u, a, 6, perm, b, 6, 1, 13, 14, pl);
       }},
      {"ltsolv: no reversed blocks", " EOF ON UNIT 14 NBLKS=   1 NEOF=   122",
       [](ScratchUnits& u, const StoragePlan& pl, const std::vector<complex>& m) {
         std::vector<complex> a(12), b(6, complex(1, 0));
         write_blocks(u, m, 6, 2, 13);
         u.rewind(13);
         std::vector<int> perm = {1, 2, 3, 4, 5, 6};
         ltsolv(u, a, 6, perm, b, 6, 1, 13, 14, pl);
       }},
      {"factrs case 4: no fill blocks", " EOF ON UNIT 11 NBLKS=   1 NEOF=   602",
       [](ScratchUnits& u, const StoragePlan&, const std::vector<complex>&) {
         StoragePlan pl;
         pl.matrix_case = 4;
         pl.n_matrix_blocks = 2;
         pl.block_cols = 2;
         pl.last_block_cols = 1;
         pl.fact_blocks = 1;
         pl.fact_cols_per_block = pl.fact_cols_last = 3;
         std::vector<complex> a(64);
         std::vector<int> ip(6);
         std::vector<lu_complex> work(6);
         factrs(3, 6, a, ip, pl, work, u.report(), &u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report report;
    ScratchUnits units(report);
    EXPECT_THROW(c.run(units, plan, s), RunStop);
    EXPECT_NE(report.text().find(c.line + "\n"), std::string::npos) << report.text();
  }
}

}  // namespace
}  // namespace kel
