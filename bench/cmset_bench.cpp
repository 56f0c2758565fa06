// Fill of the interaction matrix for wire structures of 100 and 300
// segments: a zigzag wire of 0.05-wavelength segments (so pairs beyond the
// default lumped-element distance of one wavelength take the short path)
// and, for comparison, the same wire with every pair integrated. Reports the
// time of one in-core cmset.
#include <benchmark/benchmark.h>

#include <vector>

#include "shared/format.hpp"
#include "solver/matrix/fill.hpp"
#include "tests/matrix/structures.hpp"

namespace {

std::unique_ptr<kel::StructureTables> zigzag(int n) {
  kel::test::WireBuilder w;
  double x = 0, z = 0;
  for (int k = 0; k < n; ++k) {
    const double nx = x + 0.04, nz = z + ((k / 4) % 2 == 0 ? 0.03 : -0.03);
    w.add({x, 0, z + 0.5}, {nx, 0, nz + 0.5}, 0.001);
    x = nx;
    z = nz;
  }
  return w.build();
}

void BM_cmset(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const float kh = state.range(1) != 0 ? 1.0f : 1e30f;
  const auto g = zigzag(n);
  kel::StoragePlan plan;
  plan.matrix_case = 1;
  plan.n_matrix_blocks = 1;
  plan.block_cols = plan.last_block_cols = n;
  const kel::SegmentLoads loads{};
  std::vector<kel::complex> m(static_cast<std::size_t>(n) * n);
  kel::Report report;
  kel::JunctionList list;
  kel::KernelState ks;
  kel::FillContext fc{*g, ks, list, report};
  for (auto _ : state) {
    kel::cmset(fc, plan, loads, 0, n, m, kh, 0);
    benchmark::DoNotOptimize(m.data());
  }
  state.counters["pairs/s"] =
      benchmark::Counter(double(n) * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_cmset)->Args({100, 1})->Args({300, 1})->Args({300, 0})->Unit(benchmark::kMillisecond);

}  // namespace
