// The geometry checks (near misses, wires on one another, short segments,
// junction radii) on a wire-grid plate of about 10 000 segments: a 50 x 50
// mesh of 0.1 m cells with four-arm junctions, every segment joined. The
// checks must stay far below a second at this size.
#include <benchmark/benchmark.h>

#include <vector>

#include "solver/geometry/wire_checks.hpp"

namespace {

std::vector<kel::WireSegment> mesh(int cells) {
  std::vector<kel::WireSegment> segs;
  const double h = 0.1;
  // Node (i, j) to its +x and +y neighbours; joins are marked as joined to
  // some segment (the checks only ask whether an end is free).
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j <= cells; ++j) {
      for (int dir = 0; dir < 2; ++dir) {
        if ((dir == 0 && i == cells) || (dir == 1 && j == cells)) continue;
        kel::WireSegment s;
        s.end1 = {i * h, j * h, 1.0};
        s.end2 = {(i + (dir == 0)) * h, (j + (dir == 1)) * h, 1.0};
        s.radius = 0.002;
        s.joined1 = s.joined2 = -1;
        segs.push_back(s);
      }
    }
  return segs;
}

void BM_WireChecks(benchmark::State& state) {
  const std::vector<kel::WireSegment> segs = mesh(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kel::check_wires(segs));
  state.counters["segments"] = static_cast<double>(segs.size());
}
BENCHMARK(BM_WireChecks)->Arg(50)->Arg(70)->Unit(benchmark::kMillisecond);

}  // namespace
