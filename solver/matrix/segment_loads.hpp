// Load impedances of the segments, as the matrix fill adds them.
#pragma once

#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

// Per-segment load impedance, set by the loads of the solution subsystem.
// seg_load_impedance[i] (segment slot i, from 1) is the impedance placed on
// segment i divided by its length in wavelengths (ohms per wavelength).
// Rebuilt by load at every frequency; slots of segments read from a
// numerical Green's function file keep the values stored with that file.
struct SegmentLoads {
  explicit SegmentLoads(int capacity = TableLimits{}.slots())
      : seg_load_impedance(static_cast<std::size_t>(capacity) + 1) {}
  StructureTables::Slots<complex> seg_load_impedance;
};

}  // namespace kel
