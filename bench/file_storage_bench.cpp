// A structure of the full table capacity, 639 segments (three parallel
// wires of 213), whose matrix goes to the scratch files in 7 blocks: the
// fill with its block records, the blocked factorisation with the
// unscrambling, and one solution from the factor files. The factorisation
// reports the share of its time spent in the elimination itself (the rest
// is block transfers through the page cache).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "shared/format.hpp"
#include "solver/input/card_reader.hpp"
#include "solver/control/entry.hpp"
#include "solver/control/session.hpp"
#include "solver/control/stage_calls.hpp"
#include "solver/solution/symmetric_solve.hpp"

namespace {

const std::string deck_text =
    "CM 639 segments\nCE\n"
    "GW 1 213 0. 0. -1.5 0. 0. 1.5 0.001\n"
    "GW 2 213 0.3 0. -1.5 0.3 0. 1.5 0.001\n"
    "GW 3 213 0.6 0. -1.5 0.6 0. 1.5 0.001\n"
    "GE\nFR 0 1 0 0 299.8\nEX 0 1 107 0 1. 0.\nPT -1\nXQ\nEN\n";

// The deck solved once; its session keeps the tables, the fill blocks on
// unit 11 and the factors on units 12-14.
struct Solved {
  kel::Deck deck{deck_text};
  kel::Report report;
  std::unique_ptr<kel::Session> s = std::make_unique<kel::Session>(deck, report);
  Solved() { kel::run_deck(*s); }
};

Solved& solved() {
  static Solved one;
  return one;
}

void BM_file_storage_639_fill(benchmark::State& state) {
  kel::Session& s = *solved().s;
  if (s.storage.matrix_case != 3) state.SkipWithError("matrix not on files");
  for (auto _ : state) kel::fill_matrix(s);
  state.counters["blocks"] = s.storage.n_matrix_blocks;
}
BENCHMARK(BM_file_storage_639_fill)->Unit(benchmark::kMillisecond);

void BM_file_storage_639_factor(benchmark::State& state) {
  kel::Session& s = *solved().s;
  if (s.storage.matrix_case != 3) state.SkipWithError("matrix not on files");
  kel::fill_matrix(s);
  double elimination = 0, wall = 0;
  for (auto _ : state) {
    s.report.clear();
    const auto t0 = std::chrono::steady_clock::now();
    kel::factrs(s.geo->cell_neq(), s.eq.NEQ, s.sol->interaction_matrix, s.sol->pivot_rows, s.storage,
                s.work_vector, s.report, &s.scratch);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // " CP TIME TAKEN FOR FACTORIZATION = " and the seconds of lfactr
    const std::string& t = s.report.text();
    const std::size_t at = t.find("FACTORIZATION = ");
    if (at != std::string::npos) elimination += std::strtod(t.c_str() + at + 16, nullptr);
  }
  // share of the factorisation time spent eliminating, not moving blocks
  state.counters["elimination_share"] = wall > 0 ? elimination / wall : 0;
}
BENCHMARK(BM_file_storage_639_factor)->Unit(benchmark::kMillisecond);

void BM_file_storage_639_solve(benchmark::State& state) {
  kel::Session& s = *solved().s;
  if (s.storage.matrix_case != 3) state.SkipWithError("matrix not on files");
  const int neq = s.eq.NEQ;
  std::vector<kel::complex> rhs(static_cast<std::size_t>(neq), kel::complex(0, 0));
  rhs[106] = kel::complex(1, 0);
  std::vector<kel::complex> b(rhs);
  for (auto _ : state) {
    b = rhs;
    kel::solgf(s.sol->interaction_matrix, s.sol->pivot_rows, b, *s.geo, s.storage, s.work_vector, 0, &s.scratch);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_file_storage_639_solve)->Unit(benchmark::kMillisecond);

}  // namespace
