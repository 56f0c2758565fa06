// Factorisation and solve of a dense complex system of the size of a wire
// structure of about 300 segments, independent of the fill: a random
// well-conditioned matrix (diagonally weighted) in the interaction-matrix
// layout. Reports the time of one factr and of one solve.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "shared/format.hpp"
#include "solver/solution/lu.hpp"

namespace {

std::vector<kel::complex> test_matrix(int n) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<kel::complex> a(static_cast<std::size_t>(n) * n);
  for (auto& v : a) v = kel::complex(u(gen), u(gen));
  for (int i = 0; i < n; ++i) a[i + static_cast<std::size_t>(i) * n] += kel::complex(2.0f * n, 0);
  return a;
}

void BM_factr(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<kel::complex> original = test_matrix(n);
  std::vector<kel::complex> a(original.size());
  std::vector<int> ip(n);
  std::vector<kel::complex> work(n);
  kel::Report report;
  for (auto _ : state) {
    state.PauseTiming();
    a = original;
    state.ResumeTiming();
    kel::factr(n, a, ip, n, work, report);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_factr)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_solve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<kel::complex> a = test_matrix(n);
  std::vector<int> ip(n);
  std::vector<kel::complex> work(n), b(n);
  kel::Report report;
  kel::factr(n, a, ip, n, work, report);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) b[i] = kel::complex(1.0f, 0.5f);
    kel::solve(n, a, ip, b, n, work);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_solve)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
