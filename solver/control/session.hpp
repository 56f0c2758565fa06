// Everything one kelsolve run holds: the open files and the global tables of
// every subsystem. Each table is owned by its subsystem; the session only
// keeps them together for the run.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "shared/format.hpp"
#include "shared/ground_grid_file.hpp"
#include "shared/numeric.hpp"
#include "shared/plot_file.hpp"
#include "solver/input/card_reader.hpp"
#include "solver/control/run_sequence.hpp"
#include "solver/control/run_state.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/matrix/kernel_state.hpp"
#include "solver/matrix/sommerfeld_ground.hpp"
#include "solver/solution/excitation.hpp"
#include "solver/solution/loads.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/network.hpp"
#include "solver/solution/ngf_solution.hpp"
#include "solver/solution/scratch_units.hpp"
#include "solver/solution/storage_plan.hpp"
#include "solver/solution/equation_counts.hpp"
#include "solver/solution/solution_tables.hpp"

namespace kel {

// Comment store: up to five comment lines of 76 characters (card columns
// 3-78); the fifth is overwritten by every later comment card.
struct CommentStore {
  static constexpr int max_lines = 5;
  std::array<std::string, max_lines> lines;
  int comment_count = 0;
};

struct Session {
  Session(Deck& deck_, Report& report_) : deck(deck_), report(report_) {}

  Deck& deck;      // unit 5
  Report& report;  // unit 6
  PlotFile plot;   // unit 8

  CommentStore comments;
  real run_start_time = 0;
  int program_card_count = 0;

  std::unique_ptr<StructureTables> geo = std::make_unique<StructureTables>();
  RunState run;
  std::unique_ptr<SolutionTables> sol = std::make_unique<SolutionTables>();  // matrix, currents

  // Interaction matrix subsystem: basis-function work list, per-segment
  // current coefficients, thin-wire kernel state.
  JunctionList junctions;
  std::unique_ptr<CurrentCoefficients> cur = std::make_unique<CurrentCoefficients>();
  KernelState kernel;
  // Sommerfeld grids of "fort.21", read at the first Sommerfeld ground of the
  // run and kept for the rest of it; a Green's function file on such a
  // ground brings its own, which then count as read.
  std::unique_ptr<SommerfeldGround> sommerfeld = std::make_unique<SommerfeldGround>();

  SegmentLoads loads;   // per-segment load impedances (solution)
  StoragePlan storage;  // in-core or file storage of the matrix (solution)
  ScratchUnits scratch{report};  // units 11-16, the matrix blocks of the file cases
  std::vector<lu_complex> work_vector = std::vector<lu_complex>(work_vector_capacity);  // scratch of factr, solve
  EquationCounts eq;
  RunSequenceState seq;

  // Numerical Green's function structure: the blocking of the new sections.
  NgfBlocks ngf_blocks;
  NgfSystem ngf_system{eq, ngf_blocks};
};

}  // namespace kel
