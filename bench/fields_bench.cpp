// Radiation pattern and near-field grid on a 350-segment wire structure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "shared/format.hpp"
#include "shared/plot_file.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/fields/near_field.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/kernel_state.hpp"

namespace {

using namespace kel;

// A square grid of wires 2 x 2 wavelengths: 8 lines each way of 22 segments
// (352, trimmed to 350), with some current on every segment.
struct Structure {
  std::unique_ptr<StructureTables> geo = std::make_unique<StructureTables>();
  std::unique_ptr<CurrentCoefficients> cur = std::make_unique<CurrentCoefficients>();
  Structure() {
    int n = 0;
    const real side = 2.0f, seg = side / 22.0f;
    for (int dir = 0; dir < 2 && n < 350; ++dir) {
      for (int line = 0; line < 8 && n < 350; ++line) {
        for (int k = 0; k < 22 && n < 350; ++k) {
          ++n;
          const real a = -0.5f * side + (real(k) + 0.5f) * seg;
          const real b = -0.5f * side + real(line) * side / 7.0f;
          geo->seg_x[n] = dir == 0 ? a : b;
          geo->seg_y[n] = dir == 0 ? b : a;
          geo->seg_z[n] = 0.5f;
          geo->seg_length[n] = seg;
          geo->seg_dir_x[n] = dir == 0 ? 1.0f : 0.0f;
          geo->seg_dir_y[n] = dir == 0 ? 0.0f : 1.0f;
          geo->seg_dir_z[n] = 0.0f;
          geo->seg_radius[n] = 1e-3f;
          cur->cur_a[n] = complex(std::cos(0.1f * real(n)), std::sin(0.07f * real(n)));
          cur->cur_b[n] = complex(0.1f, -0.05f);
          cur->cur_c[n] = complex(-0.2f, 0.03f);
        }
      }
    }
    geo->n_seg = geo->n_seg_cell = n;
  }
};

void BM_pattern_361x181_350seg(benchmark::State& state) {
  Structure s;
  PatternRequest rp;
  GroundAtFrequency ground;
  rp.pattern_theta_count = 181;
  rp.pattern_dtheta = 1;
  rp.pattern_phi_count = 361;
  rp.pattern_dphi = 1;
  // First argument 1: free space; 2: reflection-coefficient ground (upper
  // half of the directions, two passes each). Second argument 1: every
  // direction printed and averaged; 2: averaged only (the field evaluation
  // without the report formatting). Third argument: the RP mode (5: radial
  // wire screen and linear cliff, a reflection coefficient per image
  // segment).
  rp.pattern_average = int(state.range(1));
  ground.kind = int(state.range(0));
  ground.model = 0;
  ground.impedance_ratio = complex(1, 0) / std::sqrt(complex(13, -5));
  rp.pattern_request = int(state.range(2));
  if (rp.pattern_request == 5) {
    ground.radial_wire_count = 16;
    ground.screen_wire_length = 0.8f;
    ground.screen_wire_radius = 0.002f;
    ground.cliff_distance = 0.5f;
    ground.cliff_height = 0.3f;
    ground.ground2_eps_r = 5;
    ground.ground2_sigma = 0.001f;
  }
  for (auto _ : state) {
    Report report;
    PlotFile plot("/dev/null");
    PatternPower power;
    power.input_power = 1;
    rdpat(*s.geo, *s.cur, {}, rp, PlotRequest{}, PatternExcitation{}, ground, 1.0f, power, report, plot);
    benchmark::DoNotOptimize(report.text().size());
  }
}
BENCHMARK(BM_pattern_361x181_350seg)
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({1, 2, 0})
    ->Args({2, 2, 0})
    ->Args({2, 1, 5})
    ->Args({2, 2, 5})
    ->Unit(benchmark::kMillisecond);

void BM_near_field_10000_points_350seg(benchmark::State& state) {
  Structure s;
  NearFieldRequest ne;
  ne.near_request = 0;
  ne.near_kind = int(state.range(0));  // 0 electric, 1 magnetic
  ne.near_counts = {100, 100, 1};
  ne.near_start = {-2.0f, -2.0f, 1.5f};
  ne.near_step = {0.04f, 0.04f, 0};
  KernelState ks;
  for (auto _ : state) {
    Report report;
    PlotFile plot("/dev/null");
    nfpat(*s.geo, *s.cur, {}, ne, PlotRequest{}, ks, 1.0f, report, plot);
    benchmark::DoNotOptimize(report.text().size());
  }
}
BENCHMARK(BM_near_field_10000_points_350seg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

