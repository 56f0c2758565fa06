// Factorisation and solve of dense complex systems in the interaction-matrix
// layout, independent of the fill: orders up to 362, the largest matrix
// that fits the in-core storage area (362^2 <= IRESRV). Two kinds of
// matrix: diagonally weighted (no interchanges) and plain random (an
// interchange at almost every step).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "shared/format.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/storage_plan.hpp"
#include "solver/solution/symmetric_solve.hpp"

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

// Mode blocks of a symmetric structure in core: p blocks of order np with
// the leading dimension NEQ = p np, factored one after the other by factrs.
// factr walks its multipliers across equations, with a stride of NEQ
// complex values (8 NEQ bytes); a stride that is a multiple of 4 KiB (NEQ a
// multiple of 512) maps every multiplier of a column to the same few cache
// sets. The ratio counter compares, in one run, eight blocks of 128 with
// NEQ = 1024 against the same blocks stored with NEQ = 1032 (one padding
// row per mode block, the same arithmetic).
struct ModeBlocks {
  int np, p, ld;
  std::vector<kel::complex> original, a;
  std::vector<int> ip;
  std::vector<kel::lu_complex> work;
  kel::StoragePlan plan;
  kel::Report report;
  ModeBlocks(int np_, int p_, int ld_) : np(np_), p(p_), ld(ld_) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    original.resize(static_cast<std::size_t>(ld) * np);
    for (auto& v : original) v = kel::complex(u(gen), u(gen));
    ip.resize(ld);
    work.resize(ld);
    plan.matrix_case = 2;
  }
  // seconds of one factrs of all p blocks
  double factor() {
    a = original;
    const auto t0 = std::chrono::steady_clock::now();
    if (ld == p * np) {
      kel::factrs(np, ld, a, ip, plan, work, report);
    } else {
      for (int m = 0; m < p; ++m)
        kel::factr(np, std::span<kel::complex>(a).subspan(static_cast<std::size_t>(m) * (ld / p)),
                   std::span<int>(ip).subspan(static_cast<std::size_t>(m) * np, np), ld, work, report);
    }
    benchmark::DoNotOptimize(a.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

void BM_factrs_mode_blocks(benchmark::State& state) {
  const int np = static_cast<int>(state.range(0)), p = static_cast<int>(state.range(1));
  ModeBlocks m(np, p, np * p);
  for (auto _ : state) state.SetIterationTime(m.factor());
  state.counters["cmadd/s"] = benchmark::Counter(double(p) * np * np * np / 3.0,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
// NEQ = 1024 (stride 8 KiB), 1016 and 960 (not multiples of 4 KiB)
BENCHMARK(BM_factrs_mode_blocks)->Args({128, 8})->Args({127, 8})->Args({120, 8})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_factrs_mode_blocks_stride_ratio(benchmark::State& state) {
  ModeBlocks aligned(128, 8, 1024), padded(128, 8, 1032);
  double t_aligned = 0, t_padded = 0;
  for (auto _ : state) {
    t_aligned += aligned.factor();
    t_padded += padded.factor();
  }
  // time with NEQ = 1024 over the time of the same work with NEQ = 1032
  state.counters["aligned/padded"] = t_padded > 0 ? t_aligned / t_padded : 0;
}
BENCHMARK(BM_factrs_mode_blocks_stride_ratio)->Unit(benchmark::kMillisecond);

}  // namespace
