// The blocked factorisation against the column algorithm it replaces: the
// same factors to the bit, the same interchanges and the same report, on
// 1, 2 and all threads. The reference below is the column-by-column
// elimination as it stood; the orders cover one panel, panel and chunk
// boundaries and their remainders, and a padded leading dimension.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shared/format.hpp"
#include "shared/threads.hpp"
#include "solver/matrix/fill.hpp"
#include "solver/matrix/kernel_state.hpp"
#include "solver/solution/lu.hpp"
#include "tests/matrix/structures.hpp"

namespace {

using kel::complex;
using kel::lu_complex;
using kel::real;

double measure(lu_complex d) { return d.real() * d.real() + d.imag() * d.imag(); }
lu_complex wide(complex v) { return lu_complex(v.real(), v.imag()); }
complex narrow(lu_complex v) { return complex(static_cast<real>(v.real()), static_cast<real>(v.imag())); }

void reference_factr(int n, std::span<complex> a, std::span<int> ip, int ndim, std::span<lu_complex> work,
                     kel::Report& report) {
  const std::ptrdiff_t ld = ndim;
  auto at = [&](int i, int j) -> complex& { return a[(j - 1) + (i - 1) * ld]; };
  auto d = [&](int k) -> lu_complex& { return work[k - 1]; };
  for (int r = 1; r <= n; ++r) {
    for (int k = 1; k <= n; ++k) d(k) = wide(at(k, r));
    for (int j = 1; j < r; ++j) {
      const int p = ip[j - 1];
      const lu_complex aj = d(p);
      at(j, r) = narrow(aj);
      d(p) = d(j);
      for (int i = j + 1; i <= n; ++i) d(i) = d(i) - wide(at(i, j)) * aj;
    }
    double dmax = measure(d(r));
    ip[r - 1] = r;
    for (int k = r + 1; k <= n; ++k) {
      const double elmag = measure(d(k));
      if (elmag >= dmax) {
        dmax = elmag;
        ip[r - 1] = k;
      }
    }
    const bool small = dmax < kel::small_pivot_measure;
    const int p = ip[r - 1];
    at(r, r) = narrow(d(p));
    d(p) = d(r);
    if (r < n) {
      const lu_complex c = lu_complex(1, 0) / wide(at(r, r));
      for (int i = r + 1; i <= n; ++i) at(i, r) = narrow(d(i) * c);
    }
    if (small) report.write("(' ','PIVOT(',I3,')=',1P,E16.8)", {r, static_cast<real>(dmax)});
  }
}

struct Case {
  std::string name;
  int n, ndim;
  std::vector<complex> a;
};

// Factors by both routines on each thread count and compares every bit.
void expect_identical(const Case& c) {
  SCOPED_TRACE(c.name + " n=" + std::to_string(c.n) + " ndim=" + std::to_string(c.ndim));
  std::vector<complex> ref = c.a;
  std::vector<int> ref_ip(c.n, -1);
  std::vector<lu_complex> work(c.n);
  kel::Report ref_report;
  reference_factr(c.n, ref, ref_ip, c.ndim, work, ref_report);
  const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  for (int threads : {1, 2, all}) {
    SCOPED_TRACE("threads=" + std::to_string(threads));
    kel::set_thread_count(threads);
    std::vector<complex> a = c.a;
    std::vector<int> ip(c.n, -1);
    kel::Report report;
    kel::factr(c.n, a, ip, c.ndim, work, report);
    EXPECT_EQ(ip, ref_ip);
    EXPECT_EQ(report.text(), ref_report.text());
    std::size_t first_diff = a.size();
    for (std::size_t k = 0; k < a.size() && first_diff == a.size(); ++k)
      if (std::memcmp(&a[k], &ref[k], sizeof(complex)) != 0) first_diff = k;
    EXPECT_EQ(first_diff, a.size()) << "first differing element: equation " << first_diff / c.ndim + 1
                                    << ", unknown " << first_diff % c.ndim + 1;
  }
  kel::set_thread_count(0);
}

Case random_case(const std::string& name, int n, int ndim, std::mt19937& gen, double diagonal = 0) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Case c{name, n, ndim, std::vector<complex>(static_cast<std::size_t>(n) * ndim, complex(9, 9))};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) c.a[j + static_cast<std::size_t>(i) * ndim] = complex(u(gen), u(gen));
  for (int i = 0; i < n; ++i) c.a[i + static_cast<std::size_t>(i) * ndim] += complex(static_cast<real>(diagonal), 0);
  return c;
}

TEST(LuBlocked, RandomMatricesFactorToTheSameBits) {
  std::mt19937 gen(20261225);
  // orders within one panel; panel edges 16, 48, 64; chunk edges 64, 128;
  // odd remainders; the largest in-core order; orders of 400 and more are
  // shared among threads
  for (int n : {1, 2, 3, 5, 13, 15, 16, 17, 31, 47, 48, 49, 63, 64, 65, 79, 127, 128, 129, 200, 257, 362, 701})
    expect_identical(random_case("random", n, n, gen));
  expect_identical(random_case("random, padded rows", 131, 140, gen));
  expect_identical(random_case("random, padded rows", 513, 520, gen));
  // dominant diagonal: no interchanges at all
  expect_identical(random_case("dominant diagonal", 150, 150, gen, 300.0));
}

TEST(LuBlocked, TiesZerosAndSmallPivotsAsBefore) {
  // entries from {-1, 0, 1}: equal magnitudes at every pivot search and
  // exact cancellations, where any change in the rounding of the double
  // sums shows in the stored factors (a random matrix hides most of them
  // in the final rounding to single); and a rank-deficient matrix whose
  // small pivots are reported
  std::mt19937 gen(99);
  std::uniform_int_distribution<int> u(-1, 1);
  for (int n : {64, 97, 130, 257, 362, 450}) {
    Case c{"ternary", n, n, std::vector<complex>(static_cast<std::size_t>(n) * n)};
    for (auto& v : c.a) v = complex(static_cast<real>(u(gen)), static_cast<real>(u(gen)));
    expect_identical(c);
  }
  // rank 60 of order 100: the last steps have tiny (rounding-level) pivots
  const int n = 100, rank = 60;
  Case c{"rank-deficient", n, n, std::vector<complex>(static_cast<std::size_t>(n) * n)};
  std::uniform_real_distribution<float> f(-1.0f, 1.0f);
  std::vector<complex> x(static_cast<std::size_t>(n) * rank), y(static_cast<std::size_t>(rank) * n);
  for (auto& v : x) v = complex(f(gen), f(gen));
  for (auto& v : y) v = complex(f(gen), f(gen));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      lu_complex s(0, 0);
      for (int k = 0; k < rank; ++k) s += wide(x[i * rank + k]) * wide(y[k * n + j]);
      c.a[j + static_cast<std::size_t>(i) * n] = narrow(s);
    }
  expect_identical(c);
}

// Interaction matrix of a thin-wire structure (wavelength 1 m).
Case interaction(const std::string& name, const kel::test::WireBuilder& w) {
  const auto g = w.build();
  const int n = g->NEQ();
  kel::StoragePlan plan;
  plan.matrix_case = 1;
  plan.n_matrix_blocks = 1;
  plan.block_cols = plan.last_block_cols = n;
  kel::Report rep;
  kel::JunctionList list;
  kel::KernelState ks{};
  kel::FillContext fc{*g, ks, list, rep};
  static const kel::SegmentLoads no_loads{};
  Case c{name, n, n, std::vector<complex>(static_cast<std::size_t>(n) * n)};
  kel::cmset(fc, plan, no_loads, 0, n, c.a, 1.0f, 0);
  return c;
}

TEST(LuBlocked, InteractionMatricesFactorToTheSameBits) {
  // a thin dipole (ill-conditioned, few interchanges) and three crossed
  // wires of unequal segmentation
  kel::test::WireBuilder dipole;
  dipole.wire({0, 0, -1.5}, {0, 0, 1.5}, 161, 1e-4);
  expect_identical(interaction("dipole", dipole));
  kel::test::WireBuilder crossed;
  crossed.wire({-2, 0, 0.3}, {2, 0, 0.3}, 121, 2e-3);
  crossed.wire({0, -1.7, 0.1}, {0, 1.7, 0.1}, 103, 1e-3);
  crossed.wire({0.2, 0.2, -1}, {0.2, 0.2, 1}, 87, 5e-3);
  expect_identical(interaction("crossed wires", crossed));
}

}  // namespace
