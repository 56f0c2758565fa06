// Conversion of the solved basis-function amplitudes into currents.
#pragma once

#include <span>

#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/solution/excitation.hpp"

namespace kel {

class Report;

// cabc - on entry currents[0 .. n_seg - 1] are the wire basis-function
// amplitudes and currents[n_seg + 2p - 2], [n_seg + 2p - 1] the t1 and t2
// surface currents of patch p. Fills cur with the segment coefficients (the
// slope sources of the last excitation add their source current), then
// overwrites entry j with the current at the centre of segment j and
// expands each patch pair into its x, y, z components (from the last patch
// back, so the vector grows in place). currents must hold n_seg + 3 n_patch
// values when there are patches. wavelength in metres. conn_end1 of a
// slope-source segment is cleared during its call of tbf and restored.
void cabc(StructureTables& geo, JunctionList& list, Report& report,
          const SlopeSourceRecord& slope, real wavelength, CurrentCoefficients& cur,
          std::span<complex> currents);

}  // namespace kel
