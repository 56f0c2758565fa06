// The fill and the pattern of a 639-segment structure on one thread and on
// all, timed in the same run (best of the iterations): the speed-up is the
// ratio of the two. Three parallel wires of 213 segments 0.2 wavelength
// apart, 3 wavelengths long; the pattern is 181 x 361 directions over free
// space with some current on every segment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "shared/format.hpp"
#include "shared/plot_file.hpp"
#include "shared/threads.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/matrix/fill.hpp"
#include "tests/matrix/structures.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps the thread
// count and the counter usable.
int all_threads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Each wire runs from z = -1.5 to 1.5 in 213 segments, so the three give n_seg = 3 x 213 = 639.
std::unique_ptr<kel::StructureTables> three_wires() {
  kel::test::WireBuilder w;
  for (const double x : {-0.2, 0.0, 0.2}) w.wire({x, 0, -1.5}, {x, 0, 1.5}, 213, 0.001);
  return w.build();
}

// First field of /proc/loadavg, the one-minute average. It gives -1, which no real load can be,
// where the file cannot be opened or parsed.
double load_average() {
  double l = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = -1;
    std::fclose(f);
  }
  return l;
}

void BM_fill_639_one_vs_all_threads(benchmark::State& state) {
  const auto g = three_wires();
  const int n = g->n_seg;
  kel::StoragePlan plan;
  plan.matrix_case = 1;
  plan.n_matrix_blocks = 1;
  // One block holds all n columns, so the whole n x n matrix lies in m.
  plan.block_cols = plan.last_block_cols = n;
  std::vector<kel::complex> m(static_cast<std::size_t>(n) * n);
  kel::Report report;
  kel::JunctionList list;
  kel::KernelState ks;
  kel::FillContext fc{*g, ks, list, report};
  double best[2] = {1e30, 1e30};
  for (auto _ : state) {
    // Both thread counts run within each iteration, so a drift in machine load touches both sides
    // of the ratio. The count is set before t0 and stays out of the time.
    for (int k = 0; k < 2; ++k) {
      kel::set_thread_count(k == 0 ? 1 : all_threads());
      const auto t0 = std::chrono::steady_clock::now();
      kel::cmset(fc, plan, kel::SegmentLoads{}, 0, n, m, 1.0f, 0);
      best[k] = std::min(best[k], seconds_since(t0));
      benchmark::DoNotOptimize(m.data());
    }
  }
  // The last pass leaves the count at all_threads(); setting 0 keeps that from carrying over to
  // the next benchmark.
  kel::set_thread_count(0);
  state.counters["segments"] = n;
  state.counters["threads"] = all_threads();
  state.counters["one_ms"] = 1e3 * best[0];
  state.counters["all_ms"] = 1e3 * best[1];
  // One-thread time over n * n elements: 0.4 s for 639 x 639 = 408321 elements would be about 0.98
  // microseconds each.
  state.counters["us_per_element_1"] = 1e6 * best[0] / (double(n) * n);
  state.counters["speedup"] = best[0] / best[1];
  state.counters["load"] = load_average();
}
// The library's own time column covers both fills of an iteration; the separate times are in the
// counters.
BENCHMARK(BM_fill_639_one_vs_all_threads)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_pattern_181x361_639seg_one_vs_all_threads(benchmark::State& state) {
  const auto g = three_wires();
  auto cur = std::make_unique<kel::CurrentCoefficients>();
  // Segments count from 1 here, up to and including n_seg.
  for (int i = 1; i <= g->n_seg; ++i) {
    cur->cur_a[i] = kel::complex(std::cos(0.1f * kel::real(i)), std::sin(0.07f * kel::real(i)));
    cur->cur_b[i] = kel::complex(0.1f, -0.05f);
    cur->cur_c[i] = kel::complex(-0.2f, 0.03f);
  }
  kel::PatternRequest rp;
  rp.pattern_request = 0;
  // Steps of 1 give spans of 180 in theta and 360 in phi, 181 x 361 = 65341 directions.
  rp.pattern_theta_count = 181;
  rp.pattern_dtheta = 1;
  rp.pattern_phi_count = 361;
  rp.pattern_dphi = 1;
  rp.pattern_average = int(state.range(0));
  kel::GroundAtFrequency ground;
  double best[2] = {1e30, 1e30};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      kel::set_thread_count(k == 0 ? 1 : all_threads());
      // Report, plot and power are made anew before the clock starts, so no pass inherits the text
      // of an earlier one.
      kel::Report report;
      kel::PlotFile plot("/dev/null");
      kel::PatternPower power;
      power.input_power = 1;
      const auto t0 = std::chrono::steady_clock::now();
      kel::rdpat(*g, *cur, {}, rp, kel::PlotRequest{}, kel::PatternExcitation{}, ground, 1.0f, power, report, plot);
      best[k] = std::min(best[k], seconds_since(t0));
      benchmark::DoNotOptimize(report.text().size());
    }
  }
  kel::set_thread_count(0);
  state.counters["threads"] = all_threads();
  state.counters["one_ms"] = 1e3 * best[0];
  state.counters["all_ms"] = 1e3 * best[1];
  state.counters["speedup"] = best[0] / best[1];
  state.counters["load"] = load_average();
}
BENCHMARK(BM_pattern_181x361_639seg_one_vs_all_threads)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
