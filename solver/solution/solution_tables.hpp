// The solution vectors of the current structure: the interaction matrix and
// its pivots, the current vector and the records the excitation and the
// network solution keep between calls.
//
// Owned by the solution subsystem; overwritten at every frequency (matrix)
// and every excitation (currents).
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/solution/coupling.hpp"
#include "solver/solution/excitation.hpp"
#include "solver/solution/network.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {

struct SolutionTables {
  // Sizes the pivots and the currents to the room of the tables of g
  // (vectors of that size already are kept as they are).
  void size_vectors(const StructureTables& g) {
    pivot_rows.resize(static_cast<std::size_t>(g.pivot_capacity()));
    currents.resize(static_cast<std::size_t>(g.current_capacity()));
  }

  // Sizes the storage area to n complex values (at least IRESRV), keeping
  // the values it holds up to that size.
  void size_storage_area(long long n) {
    const std::size_t want = static_cast<std::size_t>(std::max<long long>(n, IRESRV));
    if (interaction_matrix.size() == want) return;
    interaction_matrix.resize(want);
    interaction_matrix.shrink_to_fit();
  }

  // Coefficient of unknown j in equation i at (j - 1) + (i - 1) * NEQ.
  std::vector<complex> interaction_matrix = std::vector<complex>(IRESRV);
  std::vector<int> pivot_rows = std::vector<int>(2 * static_cast<std::size_t>(TableLimits{}.slots()));
  // Right-hand side, then solution, then the current of each segment and
  // the surface-current components of each patch (entry k at index k - 1).
  std::vector<complex> currents = std::vector<complex>(3 * static_cast<std::size_t>(TableLimits{}.slots()));

  SlopeSourceRecord slope_record;  // slope sources of the last excitation
  NetworkState network;            // network equations and input parameters
  CouplingTables coupling;         // port admittances of the coupling calculation
};

}  // namespace kel
