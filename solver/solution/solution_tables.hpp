// The solution vectors of the current structure: the interaction matrix and
// its pivots, the current vector and the records the excitation and the
// network solution keep between calls.
//
// Owned by the solution subsystem; overwritten at every frequency (matrix)
// and every excitation (currents).
#pragma once

#include <array>

#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/solution/coupling.hpp"
#include "solver/solution/excitation.hpp"
#include "solver/solution/network.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {

struct SolutionTables {
  // Room for every unknown: one per segment and two per patch while solved,
  // three Cartesian components per patch after the conversion to currents.
  static constexpr int current_capacity = 3 * StructureTables::table_capacity;
  static constexpr int pivot_capacity = 2 * StructureTables::table_capacity;

  // Coefficient of unknown j in equation i at (j - 1) + (i - 1) * NEQ.
  std::array<complex, IRESRV> interaction_matrix{};
  std::array<int, pivot_capacity> pivot_rows{};
  // Right-hand side, then solution, then the current of each segment and
  // the surface-current components of each patch (entry k at index k - 1).
  std::array<complex, current_capacity> currents{};

  SlopeSourceRecord slope_record;  // slope sources of the last excitation
  NetworkState network;            // network equations and input parameters
  CouplingTables coupling;         // port admittances of the coupling calculation
};

}  // namespace kel
