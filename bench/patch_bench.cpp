// Patch structures through the run sequence: a sphere of 512 patches (one
// octant of 64 reflected into the others: 8 mode blocks of 128 unknowns, the
// whole in-core storage area) under a plane wave, and a quarter-wave
// monopole on a closed box of 157 patches (320 unknowns, no symmetry).
// Each is timed as a whole deck and by its fill and factor stages.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shared/format.hpp"
#include "solver/input/card_reader.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/session.hpp"
#include "solver/matrix/fill.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace {

constexpr double pi = 3.14159265358979323846;

// Octant of a sphere of radius 0.16 wavelength (ka about 1) in bands of
// about square patches, reflected with GX 0 111; at 299.8 MHz.
std::string sphere_deck() {
  std::string deck = "CM patch sphere\nCE\n";
  const double a = 0.16;
  const int bands = 10;
  const double dt = pi / 2 / bands;
  char card[160];
  for (int i = 0; i < bands; ++i) {
    const double t1 = i * dt, tm = t1 + 0.5 * dt;
    const int n_phi = std::max(1, int(std::lround(pi / 2 * std::sin(tm) / dt)));
    const double dp = pi / 2 / n_phi;
    for (int k = 0; k < n_phi; ++k) {
      const double pm = (k + 0.5) * dp;
      std::snprintf(card, sizeof card, "SP 0 0 %.7f %.7f %.7f %.5f %.5f %.8f\n", a * std::sin(tm) * std::cos(pm),
                    a * std::sin(tm) * std::sin(pm), a * std::cos(tm), 90 - tm * 180 / pi, pm * 180 / pi,
                    a * a * (std::cos(t1) - std::cos(t1 + dt)) * dp);
      deck += card;
    }
  }
  return deck + "GX 0 111\nGE\nFR 0 1 0 0 299.8\nEX 1 1 1 0 0. 0. 0.\nRP 0 1 1 1000 0. 0.\nEN\n";
}

// Monopole on the centre of the top face of a 0.6 x 0.6 x 0.3 wavelength
// box: 7 x 7 patches on top and bottom, 7 x 2 on each side.
std::string monopole_deck() {
  const double h = 0.3, H = 0.3;
  char b[1400];
  std::snprintf(b, sizeof b,
                "CM monopole on a box\nCE\nGW 1 6 0. 0. 0. 0. 0. 0.25 0.001\n"
                "SM 7 7 %g %g 0. %g %g 0.\nSC 0 0 %g %g 0.\n"
                "SM 7 7 %g %g %g %g %g %g\nSC 0 0 %g %g %g\n"
                "SM 7 2 %g %g %g %g %g %g\nSC 0 0 %g %g 0.\n"
                "SM 2 7 %g %g %g %g %g 0.\nSC 0 0 %g %g 0.\n"
                "SM 2 7 %g %g %g %g %g 0.\nSC 0 0 %g %g 0.\n"
                "SM 7 2 %g %g %g %g %g %g\nSC 0 0 %g %g 0.\nGE\n"
                "FR 0 1 0 0 299.8\nEX 0 1 1 0 1.\nXQ\nEN\n",
                -h, -h, h, -h, h, h, -h, -h, -H, -h, h, -H, h, h, -H, h, -h, -H, h, h, -H, h, h, -h, -h, -H, -h,
                -h, -h, h, -h, h, -H, -h, h, h, h, -h, -h, -H, h, -h, -H, h, -h);
  return b;
}

std::string deck_of(int which) { return which == 0 ? sphere_deck() : monopole_deck(); }

std::unique_ptr<kel::Session> run(const std::string& text, kel::Deck& deck, kel::Report& report) {
  auto s = std::make_unique<kel::Session>(deck, report);
  kel::run_deck(*s);
  return s;
}

void BM_patch_deck(benchmark::State& state) {
  const std::string text = deck_of(int(state.range(0)));
  int unknowns = 0;
  for (auto _ : state) {
    kel::Deck deck(text);
    kel::Report report;
    auto s = run(text, deck, report);
    unknowns = s->geo->NEQ();
    benchmark::DoNotOptimize(s->sol->currents.data());
    if (s->storage.matrix_case > 2) state.SkipWithError("matrix not in core");
  }
  state.counters["unknowns"] = unknowns;
}

// The fill and the factorisation of the matrix stage, on the structure of
// one solved run.
struct Solved {
  std::string text;
  kel::Deck deck;
  kel::Report report;
  std::unique_ptr<kel::Session> s;
  explicit Solved(int which) : text(deck_of(which)), deck(text), s(run(text, deck, report)) {}
  void fill() {
    kel::FillContext fc{*s->geo, s->kernel, s->junctions, s->report};
    kel::cmset(fc, s->storage, s->loads, 0, s->eq.NEQ, s->sol->interaction_matrix, 1.0f, 0);
  }
};

void BM_patch_fill(benchmark::State& state) {
  Solved sv(int(state.range(0)));
  for (auto _ : state) {
    sv.fill();
    benchmark::DoNotOptimize(sv.s->sol->interaction_matrix.data());
  }
  state.counters["unknowns"] = sv.s->geo->NEQ();
}

void BM_patch_factor(benchmark::State& state) {
  Solved sv(int(state.range(0)));
  sv.fill();
  kel::SolutionTables& t = *sv.s->sol;
  const std::vector<kel::complex> filled(t.interaction_matrix.begin(), t.interaction_matrix.end());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(filled.begin(), filled.end(), t.interaction_matrix.begin());
    state.ResumeTiming();
    kel::factrs(sv.s->geo->cell_neq(), sv.s->eq.NEQ, t.interaction_matrix, t.pivot_rows, sv.s->storage,
                sv.s->work_vector, sv.report);
    benchmark::ClobberMemory();
  }
  state.counters["unknowns"] = sv.s->geo->NEQ();
}

// 0: sphere of 512 patches with symmetry; 1: monopole on a box.
BENCHMARK(BM_patch_deck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_patch_fill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_patch_factor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
