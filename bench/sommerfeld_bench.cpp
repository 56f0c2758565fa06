// Matrix fill near a lossy ground, Sommerfeld model against the
// reflection-coefficient ground of the same deck: a horizontal half-wave
// dipole of 21 segments 0.05 wavelength up, and four such dipoles of 25
// segments (100 unknowns) 0.25 wavelength apart, 0.1 wavelength up. Only
// the fill is timed; the deck has been run once to set up the tables and
// the ground. The grids come from the kelgrid routines, in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "grid/grid_program.hpp"
#include "grid/sommerfeld.hpp"
#include "shared/format.hpp"
#include "solver/input/card_reader.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/session.hpp"
#include "solver/control/stage_calls.hpp"

namespace {

constexpr float ground_eps_r = 10.0f, ground_sigma = 0.01f, frequency_mhz = 299.8f;

const kel::GroundGridFile& grid() {
  static const kel::GroundGridFile g = [] {
    kel::Report messages;
    kel::SommerfeldState st(messages);
    const kel::complex eps(ground_eps_r, -ground_sigma * (299.8f / frequency_mhz) * 59.96f);
    kel::set_ground_constants(st.ground, eps);
    kel::GroundGridFile out;
    kel::fill_grids(st, out);
    kel::fill_grid1_first_row(eps, out);
    out.ground_epsc = eps;
    return out;
  }();
  return g;
}

// n_dipoles horizontal half-wave dipoles of `segs` segments along x, 0.25
// wavelength apart along y, at height h (one metre per wavelength).
std::string deck(int n_dipoles, int segs, double h, int ground_model) {
  std::string d = "CM near-ground fill\nCE\n";
  char card[160];
  for (int k = 0; k < n_dipoles; ++k) {
    std::snprintf(card, sizeof card, "GW %d %d -0.25 %.2f %.3f 0.25 %.2f %.3f 0.001\n", k + 1, segs, 0.25 * k, h,
                  0.25 * k, h);
    d += card;
  }
  std::snprintf(card, sizeof card, "GE 0\nFR 0 1 0 0 %.1f\nGN %d 0 0 0 %.1f %.3f\nPT -1\nEX 0 1 %d\nXQ\nEN\n",
                double(frequency_mhz), ground_model, double(ground_eps_r), double(ground_sigma), segs / 2 + 1);
  d += card;
  return d;
}

void fill_near_ground(benchmark::State& state, int n_dipoles, int segs, double h) {
  const int model = static_cast<int>(state.range(0));
  const std::string text = deck(n_dipoles, segs, h, model);
  kel::Deck d(text);
  kel::Report report;
  auto s = std::make_unique<kel::Session>(d, report);
  s->sommerfeld->grid = grid();  // as if read from fort.21
  kel::run_deck(*s);
  for (auto _ : state) {
    kel::fill_matrix(*s);
    benchmark::DoNotOptimize(s->sol->interaction_matrix.data());
  }
  state.SetLabel(model == 2 ? "Sommerfeld" : "reflection coefficients");
  state.counters["segments"] = double(n_dipoles * segs);
}

void BM_fill_horizontal_dipole(benchmark::State& state) { fill_near_ground(state, 1, 21, 0.05); }
void BM_fill_four_dipoles_100_segments(benchmark::State& state) { fill_near_ground(state, 4, 25, 0.1); }

BENCHMARK(BM_fill_horizontal_dipole)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_four_dipoles_100_segments)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
