// factr / solve: stability on random systems (scaled residuals against the
// machine epsilon), the double working precision on an ill-conditioned
// system, the pivoting rules on small systems worked by hand, the
// small-pivot report line, and a leading dimension larger than the order.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "solver/solution/lu.hpp"

namespace {

using kel::complex;
using kel::real;
using cd = std::complex<double>;

// Row-major n x n of the system as the tests think of it: A[i][j] is the
// coefficient of unknown j in equation i (from 0).
using Dense = std::vector<std::vector<cd>>;

// Storage of a system in the solver's layout with leading dimension ndim;
// the padding holds a sentinel that must be neither read nor written.
const complex pad_sentinel(-7.25e11f, 3.5e11f);

std::vector<complex> to_storage(const Dense& A, int ndim) {
  const int n = static_cast<int>(A.size());
  std::vector<complex> a(static_cast<std::size_t>(n) * ndim, pad_sentinel);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      a[j + static_cast<std::size_t>(i) * ndim] = complex(A[i][j]);
  return a;
}

// M = P_1 L_1 P_2 L_2 ... P_n L_n U rebuilt in double from the stored
// factors: the interchanges of step k act on the rows of everything that
// step k+1 onwards produced, and the multipliers of column k keep the row
// order of step k.
Dense reconstruct(const std::vector<complex>& a, const std::vector<int>& ip, int n, int ndim) {
  auto at = [&](int i, int j) { return cd(a[j + static_cast<std::size_t>(i) * ndim]); };
  Dense X(n, std::vector<cd>(n));
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) X[i][j] = at(i, j);
  for (int k = n - 1; k >= 0; --k) {
    for (int i = k + 1; i < n; ++i)
      for (int j = 0; j < n; ++j) X[i][j] += at(i, k) * X[k][j];
    std::swap(X[k], X[ip[k] - 1]);
  }
  return X;
}

double norm1(const Dense& A) {
  const int n = static_cast<int>(A.size());
  double best = 0;
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += std::abs(A[i][j]);
    best = std::max(best, s);
  }
  return best;
}

Dense random_system(int n, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense A(n, std::vector<cd>(n));
  for (auto& row : A)
    for (auto& v : row) v = cd(static_cast<float>(u(gen)), static_cast<float>(u(gen)));
  return A;
}

constexpr double eps = std::numeric_limits<real>::epsilon();

struct Factored {
  std::vector<complex> a;
  std::vector<int> ip;
  std::vector<kel::lu_complex> work;
  kel::Report report;
};

void factor(Factored& f, const Dense& A, int ndim) {
  const int n = static_cast<int>(A.size());
  f.a = to_storage(A, ndim);
  f.ip.assign(n, -1);
  f.work.assign(n, kel::lu_complex(0, 0));
  kel::factr(n, f.a, f.ip, ndim, f.work, f.report);
}

std::vector<complex> solved(Factored& f, int n, int ndim, std::vector<complex> b) {
  kel::solve(n, f.a, f.ip, b, ndim, f.work);
  return b;
}

TEST(Lu, RandomSystemsHaveSmallScaledResiduals) {
  std::mt19937 gen(12345);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 50, 64, 100, 127, 151, 256, 400}) {
    SCOPED_TRACE(n);
    // odd orders with a padded leading dimension; order 13 as a network
    // matrix, always stored with leading dimension 120
    const int ndim = n == 13 ? 120 : (n % 2 == 0) ? n : n + 3;
    const Dense A = random_system(n, gen);
    Factored f;
    factor(f, A, ndim);

    // pivots in range: step r interchanges with an equation r .. n
    for (int r = 1; r <= n; ++r) {
      ASSERT_GE(f.ip[r - 1], r);
      ASSERT_LE(f.ip[r - 1], n);
    }

    // ||P L U - A||_1 / (n ||A||_1 eps)
    const Dense X = reconstruct(f.a, f.ip, n, ndim);
    Dense diff = X;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) diff[i][j] -= A[i][j];
    EXPECT_LT(norm1(diff) / (n * norm1(A) * eps), 30.0);

    // ||A x - b||_inf / (n ||A||_inf ||x||_inf eps) for a random right-hand side
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<complex> b(n);
    for (auto& v : b) v = complex(u(gen), u(gen));
    const std::vector<complex> x = solved(f, n, ndim, b);
    double rmax = 0, xmax = 0, amax = 0;
    for (int i = 0; i < n; ++i) {
      cd r = -cd(b[i]);
      double arow = 0;
      for (int j = 0; j < n; ++j) {
        r += A[i][j] * cd(x[j]);
        arow += std::abs(A[i][j]);
      }
      rmax = std::max(rmax, std::abs(r));
      amax = std::max(amax, arow);
      xmax = std::max(xmax, std::abs(cd(x[i])));
    }
    EXPECT_LT(rmax / (n * amax * xmax * eps), 30.0);

    // well-conditioned random systems: no pivot is small
    EXPECT_EQ(f.report.text(), "");

    // padding of the storage columns untouched
    for (int i = 0; i < n; ++i)
      for (int j = n; j < ndim; ++j)
        ASSERT_EQ(f.a[j + static_cast<std::size_t>(i) * ndim], pad_sentinel);
  }
}

// Rows of a random unitary matrix (Gram-Schmidt in double).
Dense random_unitary(int n, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense q(n, std::vector<cd>(n));
  for (int i = 0; i < n; ++i) {
    for (auto& v : q[i]) v = cd(u(gen), u(gen));
    for (int k = 0; k < i; ++k) {
      cd dot = 0;
      for (int j = 0; j < n; ++j) dot += std::conj(q[k][j]) * q[i][j];
      for (int j = 0; j < n; ++j) q[i][j] -= dot * q[k][j];
    }
    double len = 0;
    for (const cd& v : q[i]) len += std::norm(v);
    for (cd& v : q[i]) v /= std::sqrt(len);
  }
  return q;
}

// Gaussian elimination with partial pivoting in double.
std::vector<cd> solved_in_double(Dense A, std::vector<cd> b) {
  const int n = static_cast<int>(A.size());
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(A[i][k]) > std::abs(A[p][k])) p = i;
    std::swap(A[k], A[p]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      const cd f = A[i][k] / A[k][k];
      for (int j = k; j < n; ++j) A[i][j] -= f * A[k][j];
      b[i] -= f * b[k];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    cd s = b[i];
    for (int j = i + 1; j < n; ++j) s -= A[i][j] * b[j];
    b[i] = s / A[i][i];
  }
  return b;
}

TEST(Lu, IllConditionedSystemIsSolvedAsInDouble) {
  // Q1 diag(s) Q2 with singular values 1 .. 1e-5, stored in single. The
  // error against the double solution of the same stored system is the
  // rounding of the factors times the condition: about 1.4e-4 with the
  // double working column and solve vector, 1.1e-3 when the elimination
  // was accumulated in single.
  const int n = 200;
  std::mt19937 gen(4711);
  const Dense q1 = random_unitary(n, gen), q2 = random_unitary(n, gen);
  Dense A(n, std::vector<cd>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      cd s = 0;
      for (int k = 0; k < n; ++k) s += q1[i][k] * std::pow(10.0, -5.0 * k / (n - 1)) * q2[k][j];
      A[i][j] = cd(complex(s));
    }
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<complex> b(n);
  for (auto& v : b) v = complex(u(gen), u(gen));
  const std::vector<cd> want = solved_in_double(A, std::vector<cd>(b.begin(), b.end()));

  Factored f;
  factor(f, A, n);
  const std::vector<complex> x = solved(f, n, n, b);
  double err = 0, size = 0;
  for (int i = 0; i < n; ++i) {
    err += std::norm(cd(x[i]) - want[i]);
    size += std::norm(want[i]);
  }
  EXPECT_LT(std::sqrt(err / size), 4e-4);
}

TEST(Lu, OrderOneIsADivision) {
  Factored f;
  factor(f, Dense{{cd(2, 1)}}, 1);
  EXPECT_EQ(f.ip[0], 1);
  EXPECT_EQ(f.a[0], complex(2, 1));
  const auto x = solved(f, 1, 1, {complex(5, 0)});
  EXPECT_EQ(x[0], complex(5, 0) / complex(2, 1));
}

TEST(Lu, TwoByTwoWorkedByHand) {
  // x1 + 2 x2 = 5, 3 x1 + 4 x2 = 11: the second equation is the first pivot
  Factored f;
  factor(f, Dense{{1, 2}, {3, 4}}, 2);
  EXPECT_EQ(f.ip, (std::vector<int>{2, 2}));
  EXPECT_EQ(f.a[0], complex(3, 0));                 // U(1,1)
  EXPECT_EQ(f.a[1], complex(4, 0));                 // U(1,2)
  EXPECT_EQ(f.a[2], complex(1, 0) / complex(3, 0));  // L(2,1)
  EXPECT_NEAR(f.a[3].real(), 2.0f / 3.0f, 1e-7f);   // U(2,2)
  const auto x = solved(f, 2, 2, {complex(5, 0), complex(11, 0)});
  EXPECT_NEAR(x[0].real(), 1.0f, 1e-6f);
  EXPECT_NEAR(x[1].real(), 2.0f, 1e-6f);
  EXPECT_EQ(x[0].imag(), 0.0f);
  EXPECT_EQ(x[1].imag(), 0.0f);
}

TEST(Lu, ComplexTwoByTwo) {
  // j x1 + x2 = b1, x1 + j x2 = b2, determinant -2: x = (1 - j, 2 + j)
  const Dense A{{cd(0, 1), 1}, {1, cd(0, 1)}};
  const cd x1(1, -1), x2(2, 1);
  Factored f;
  factor(f, A, 2);
  const auto x = solved(f, 2, 2,
                        {complex(A[0][0] * x1 + A[0][1] * x2), complex(A[1][0] * x1 + A[1][1] * x2)});
  EXPECT_NEAR(std::abs(cd(x[0]) - x1), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(cd(x[1]) - x2), 0.0, 1e-6);
}

TEST(Lu, InterchangesAtTwoStepsKeepEarlierMultipliersInPlace) {
  // Step 1 takes equation 2, step 2 equation 3; every factor is exact in
  // binary, so the stored values are known exactly.
  const Dense A{{1, 1, 0}, {2, 1, 1}, {0, 4, 1}};
  Factored f;
  factor(f, A, 3);
  EXPECT_EQ(f.ip, (std::vector<int>{2, 3, 3}));
  const std::vector<complex> expect{2, 1, 1,          // U(1,1..3)
                                    0.5f, 4, 1,       // L(2,1), U(2,2), U(2,3)
                                    0, 0.125f, -0.625f};  // L(3,1), L(3,2), U(3,3)
  EXPECT_EQ(f.a, expect);  // L(2,1) = 0.5 not moved to row 3 by the step-2 interchange

  const auto x = solved(f, 3, 3, {3, 7, 11});  // x = (1, 2, 3)
  EXPECT_EQ(x, (std::vector<complex>{1, 2, 3}));
}

TEST(Lu, PivotTiesGoToTheLaterEquation) {
  struct Case {
    Dense A;
    int first_pivot;
  };
  const Case cases[] = {
      {{{1, 0, 0}, {-1, 1, 0}, {0.5, 0, 1}}, 2},              // equal magnitudes, opposite sign
      {{{cd(0, 1), 1, 0}, {1, 0, 1}, {cd(0, -1), 1, 1}}, 3},  // three equal magnitudes
      {{{0, 1}, {0, 2}}, 2},                                  // zero column: the last equation
  };
  for (const auto& c : cases) {
    Factored f;
    factor(f, c.A, static_cast<int>(c.A.size()));
    EXPECT_EQ(f.ip[0], c.first_pivot);
  }
}

TEST(Lu, ZeroLeadingPivotIsInterchanged) {
  // 0 x1 + x2 = 3, x1 + 0 x2 = -2
  Factored f;
  factor(f, Dense{{0, 1}, {1, 0}}, 2);
  EXPECT_EQ(f.ip[0], 2);
  EXPECT_EQ(f.report.text(), "");
  const auto x = solved(f, 2, 2, {3, -2});
  EXPECT_EQ(x, (std::vector<complex>{-2, 3}));
}

TEST(Lu, SmallPivotIsReportedAndTheSolutionStillReturned) {
  // pivot 2^-20 at step 1 (squared 2^-40, exact); step 2 is ordinary
  const real tiny = std::ldexp(1.0f, -20);
  Factored f;
  factor(f, Dense{{tiny, 1}, {0, 1}}, 2);
  EXPECT_EQ(f.report.text(), " PIVOT(  1)=  9.09494702E-13\n");
  const auto x = solved(f, 2, 2, {complex(tiny + 2, 0), 2});  // x = (1, 2)
  EXPECT_NEAR(x[0].real(), 1.0f, 1e-6f);
  EXPECT_NEAR(x[1].real(), 2.0f, 1e-6f);

  // the step number is that of the step; a zero pivot prints zero and the
  // run carries on with non-finite values
  Factored g;
  factor(g, Dense{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}, 3);
  EXPECT_EQ(g.report.text(), " PIVOT(  2)=  0.00000000E+00\n");
  const auto y = solved(g, 3, 3, {1, 1, 1});
  EXPECT_FALSE(std::isfinite(y[1].real()));
}

}  // namespace
