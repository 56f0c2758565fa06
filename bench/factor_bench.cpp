// Factorisation and solve of dense complex systems in the interaction-matrix
// layout, independent of the fill: orders up to 362, the largest matrix
// that fits the in-core storage area (362^2 <= IRESRV). Two kinds of
// matrix: diagonally weighted (no interchanges) and plain random (an
// interchange at almost every step).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "shared/format.hpp"
#include "solver/solution/lu.hpp"

namespace {

std::vector<kel::complex> test_matrix(int n, bool weighted) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<kel::complex> a(static_cast<std::size_t>(n) * n);
  for (auto& v : a) v = kel::complex(u(gen), u(gen));
  if (weighted)
    for (int i = 0; i < n; ++i) a[i + static_cast<std::size_t>(i) * n] += kel::complex(2.0f * n, 0);
  return a;
}

void run_factr(benchmark::State& state, bool weighted) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<kel::complex> original = test_matrix(n, weighted);
  std::vector<kel::complex> a(original.size());
  std::vector<int> ip(n);
  std::vector<kel::lu_complex> work(n);
  kel::Report report;
  for (auto _ : state) {
    state.PauseTiming();
    a = original;
    state.ResumeTiming();
    kel::factr(n, a, ip, n, work, report);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(n);
  // complex multiply-adds of the elimination, about n^3 / 3
  state.counters["cmadd/s"] = benchmark::Counter(static_cast<double>(n) * n * n / 3.0,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_factr_weighted(benchmark::State& state) { run_factr(state, true); }
void BM_factr_random(benchmark::State& state) { run_factr(state, false); }
BENCHMARK(BM_factr_weighted)->Arg(100)->Arg(200)->Arg(300)->Arg(362)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNCubed);
BENCHMARK(BM_factr_random)->Arg(362)->Unit(benchmark::kMillisecond);

void BM_solve(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<kel::complex> a = test_matrix(n, false);
  std::vector<int> ip(n);
  std::vector<kel::lu_complex> work(n);
  std::vector<kel::complex> b(n);
  kel::Report report;
  kel::factr(n, a, ip, n, work, report);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) b[i] = kel::complex(1.0f, 0.5f);
    kel::solve(n, a, ip, b, n, work);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_solve)->Arg(362)->Unit(benchmark::kMicrosecond);

}  // namespace
