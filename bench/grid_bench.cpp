// Run time of a full set of grids (257 evaluated points) over a few grounds.
#include <benchmark/benchmark.h>

#include <thread>

#include "grid/grid_program.hpp"
#include "shared/threads.hpp"

namespace {

// The permittivity is derived once, outside the timing. The Sommerfeld state is built afresh in
// each pass, so its construction is timed and no pass starts from values left by the one before;
// the grid object is reused and refilled.
void full_grid(benchmark::State& state, float epr, float sig, float fmhz) {
  const kel::complex epsc = kel::ground_epsc_of({epr, sig, fmhz, 0});
  kel::Report messages;
  kel::GroundGridFile grid;
  for (auto _ : state) {
    kel::SommerfeldState s(messages);
    kel::set_ground_constants(s.ground, epsc);
    kel::fill_grids(s, grid);
    kel::fill_grid1_first_row(epsc, grid);
    benchmark::DoNotOptimize(grid.grid3_values.data());
  }
}

BENCHMARK_CAPTURE(full_grid, dry_ground_4_0p001_10MHz, 4.0f, 0.001f, 10.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_grid, average_ground_10_0p01_10MHz, 10.0f, 0.01f, 10.0f)->Unit(benchmark::kMillisecond);
// Unlike its neighbours this case passes a negative second value and zero frequency; its name
// gives the permittivity directly as 4 - j10.
BENCHMARK_CAPTURE(full_grid, eps_4_minus_j10, 4.0f, -10.0f, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_grid, sea_water_80_4_10MHz, 80.0f, 4.0f, 10.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(full_grid, sea_water_80_4_1MHz, 80.0f, 4.0f, 1.0f)->Unit(benchmark::kMillisecond);

// The average ground on 1 thread (range 1) and on all the hardware's (0).
void full_grid_threads(benchmark::State& state) {
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  kel::set_thread_count(threads);
  full_grid(state, 10.0f, 0.01f, 10.0f);
  // Otherwise the count set above would stay in force for benchmarks run later in the process.
  kel::set_thread_count(0);
  state.counters["threads"] = threads;
}
BENCHMARK(full_grid_threads)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
