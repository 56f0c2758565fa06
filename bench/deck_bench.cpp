// Whole decks through the run sequence, in memory: geometry, fill, factor,
// excitation, solution and the report of one frequency. The largest case is
// 12 parallel dipoles of 30 segments (360 unknowns, about the largest
// matrix that fits the in-core storage area) fed on the first dipole;
// smaller arrays of the same dipoles show how the time grows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "shared/format.hpp"
#include "solver/input/card_reader.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/session.hpp"

namespace {

// n_dipoles half-wave dipoles of 30 segments, 0.15 wavelength apart along x,
// at 299.8 MHz (one metre per wavelength); currents printed for the fed
// segment only.
std::string array_deck(int n_dipoles) {
  std::string deck = "CM dipole array\nCE\n";
  char card[160];
  for (int k = 0; k < n_dipoles; ++k) {
    std::snprintf(card, sizeof card, "GW %d 30 %.2f 0. -0.24 %.2f 0. 0.24 0.001\n", k + 1, 0.15 * k, 0.15 * k);
    deck += card;
  }
  deck += "GE\nFR 0 1 0 0 299.8\nPT 0 1 15 15\nEX 0 1 15\nXQ\nEN\n";
  return deck;
}

void BM_deck_dipole_array(benchmark::State& state) {
  const int n_dipoles = static_cast<int>(state.range(0));
  const std::string text = array_deck(n_dipoles);
  for (auto _ : state) {
    kel::Deck deck(text);
    kel::Report report;
    auto session = std::make_unique<kel::Session>(deck, report);
    kel::run_deck(*session);
    benchmark::DoNotOptimize(session->sol->currents.data());
    if (session->storage.matrix_case != 1) state.SkipWithError("matrix not in core");
  }
  state.counters["segments"] = 30.0 * n_dipoles;
}
BENCHMARK(BM_deck_dipole_array)->Arg(3)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
