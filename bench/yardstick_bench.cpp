// factr + solve beside LAPACK's zgetrf + zgetrs (double) and cgetrf +
// cgetrs (single) from OpenBLAS, on the same random matrix, timed in the
// same run on 1 and on all threads. Built only where OpenBLAS is found;
// no program links it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include "shared/format.hpp"
#include "shared/threads.hpp"
#include "solver/solution/lu.hpp"

extern "C" {
// Fortran calling convention: a trailing underscore, every argument by pointer, matrices stored by
// columns.
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv, int* info);
// trans_len is the hidden length of the character argument, passed by value after the others; it
// is 1 for "N".
void zgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a, const int* lda,
             const int* ipiv, std::complex<double>* b, const int* ldb, int* info, std::size_t trans_len);
void cgetrf_(const int* m, const int* n, std::complex<float>* a, const int* lda, int* ipiv, int* info);
void cgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<float>* a, const int* lda,
             const int* ipiv, std::complex<float>* b, const int* ldb, int* info, std::size_t trans_len);
void openblas_set_num_threads(int n);
}

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// range(0): order; range(1): threads (0: all the hardware's)
void BM_factr_solve_vs_getrf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // OpenBLAS keeps a thread count of its own, so both are set to the same number for a fair
  // comparison.
  kel::set_thread_count(threads);
  openblas_set_num_threads(threads);
  // The fixed seed gives the same matrix for a given order on every run.
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<kel::complex> original(static_cast<std::size_t>(n) * n);
  for (auto& v : original) v = kel::complex(u(gen), u(gen));
  std::vector<kel::complex> a(original.size()), b(n);
  std::vector<std::complex<double>> za(original.size()), zb(n);
  // All three solvers share ip; each factorisation rewrites it before its own solve reads it, so
  // the pairs must stay together.
  std::vector<int> ip(n);
  std::vector<kel::lu_complex> work(n);
  kel::Report report;
  const int one = 1;
  int info = 0;
  double t_kel = 1e30, t_z = 1e30, t_c = 1e30;  // best of the iterations
  for (auto _ : state) {
    // The factors replace the matrix in a and the solution replaces b, so both are refilled before
    // the clock starts.
    a = original;
    std::fill(b.begin(), b.end(), kel::complex(1.0f, 0.5f));
    auto t0 = std::chrono::steady_clock::now();
    kel::factr(n, a, ip, n, work, report);
    kel::solve(n, a, ip, b, n, work);
    t_kel = std::min(t_kel, seconds_since(t0));
    benchmark::DoNotOptimize(b.data());

    // Widening float to double is exact, so zgetrf gets the very same matrix.
    std::copy(original.begin(), original.end(), za.begin());
    std::fill(zb.begin(), zb.end(), std::complex<double>(1.0, 0.5));
    t0 = std::chrono::steady_clock::now();
    zgetrf_(&n, &n, za.data(), &n, ip.data(), &info);
    zgetrs_("N", &n, &one, za.data(), &n, ip.data(), zb.data(), &n, &info, 1);
    t_z = std::min(t_z, seconds_since(t0));
    benchmark::DoNotOptimize(zb.data());

    // a still holds the factors from factr and b its solution; cgetrf needs the matrix and
    // right-hand side again.
    a = original;
    std::fill(b.begin(), b.end(), kel::complex(1.0f, 0.5f));
    t0 = std::chrono::steady_clock::now();
    cgetrf_(&n, &n, a.data(), &n, ip.data(), &info);
    cgetrs_("N", &n, &one, a.data(), &n, ip.data(), b.data(), &n, &info, 1);
    t_c = std::min(t_c, seconds_since(t0));
    benchmark::DoNotOptimize(b.data());
  }
  kel::set_thread_count(0);
  state.counters["threads"] = threads;
  state.counters["kel_ms"] = 1e3 * t_kel;
  state.counters["zgetrf_ms"] = 1e3 * t_z;
  state.counters["cgetrf_ms"] = 1e3 * t_c;
  // Below 1 means factr + solve was faster: 30 ms against 40 ms gives 0.75. This ratio compares
  // single with double precision, the next one single with single.
  state.counters["kel/zgetrf"] = t_kel / t_z;
  state.counters["kel/cgetrf"] = t_kel / t_c;
}
// Each pair is {order, threads}. MinTime lets the library choose the iteration count, so the best
// is taken over more passes at small orders than at large ones.
BENCHMARK(BM_factr_solve_vs_getrf)
    ->Args({362, 1})->Args({639, 1})->Args({1278, 1})
    ->Args({639, 4})->Args({1278, 4})
    ->Args({362, 0})->Args({639, 0})->Args({1278, 0})
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
