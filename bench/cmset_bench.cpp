// Fill of the interaction matrix for wire structures of 100 and 300
// segments: a zigzag wire of 0.05-wavelength segments (so pairs beyond the
// default lumped-element distance of one wavelength take the short path)
// and, for comparison, the same wire with every pair integrated. Reports the
// time of one in-core cmset. Then a wire-grid plate of 312 segments with
// four-arm junctions, filled and factored: the two stages of the matrix step
// of one frequency, timed separately.
#include <benchmark/benchmark.h>

#include <vector>

#include "shared/format.hpp"
#include "solver/matrix/fill.hpp"
#include "solver/solution/lu.hpp"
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

// Square plate of 13 x 13 wires, 0.05 wavelength apart, 0.3 wavelength
// above free space: 2 * 13 * 12 = 312 segments, four arms at every inner
// crossing.
std::unique_ptr<kel::StructureTables> wire_grid() {
  constexpr int lines = 13;
  constexpr double step = 0.05, z = 0.3, radius = 0.001;
  kel::test::WireBuilder w;
  for (int a = 0; a < lines; ++a)
    for (int b = 0; b + 1 < lines; ++b) {
      w.add({b * step, a * step, z}, {(b + 1) * step, a * step, z}, radius);
      w.add({a * step, b * step, z}, {a * step, (b + 1) * step, z}, radius);
    }
  return w.build();
}

struct GridMatrix {
  std::unique_ptr<kel::StructureTables> g = wire_grid();
  int n = g->n_seg;
  kel::StoragePlan plan;
  std::vector<kel::complex> m = std::vector<kel::complex>(static_cast<std::size_t>(n) * n);
  kel::Report report;
  kel::JunctionList list;
  kel::KernelState ks;
  GridMatrix() {
    plan.matrix_case = 1;
    plan.n_matrix_blocks = 1;
    plan.block_cols = plan.last_block_cols = n;
  }
  void fill() {
    kel::FillContext fc{*g, ks, list, report};
    kel::cmset(fc, plan, kel::SegmentLoads{}, 0, n, m, 1.0f, 0);
  }
};

void BM_wire_grid_fill(benchmark::State& state) {
  GridMatrix gm;
  for (auto _ : state) {
    gm.fill();
    benchmark::DoNotOptimize(gm.m.data());
  }
  state.counters["segments"] = gm.n;
}
BENCHMARK(BM_wire_grid_fill)->Unit(benchmark::kMillisecond);

void BM_wire_grid_factor(benchmark::State& state) {
  GridMatrix gm;
  gm.fill();
  const std::vector<kel::complex> filled = gm.m;
  std::vector<int> ip(static_cast<std::size_t>(gm.n));
  std::vector<kel::lu_complex> work(static_cast<std::size_t>(gm.n));
  for (auto _ : state) {
    state.PauseTiming();
    gm.m = filled;
    state.ResumeTiming();
    kel::factr(gm.n, gm.m, ip, gm.n, work, gm.report);
    benchmark::DoNotOptimize(gm.m.data());
    benchmark::ClobberMemory();
  }
  state.counters["segments"] = gm.n;
}
BENCHMARK(BM_wire_grid_factor)->Unit(benchmark::kMillisecond);

}  // namespace
