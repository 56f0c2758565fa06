// Coupling between ports: for every pair of up to five ports (segments) the
// maximum power coupling and the load and input impedances that achieve it.
//
// The ports are excited one at a time, in list order, each with a single
// applied-field voltage source. After each solution couple records the
// port admittances of that excitation; after the solution for the last port
// it prints the isolation table. For a pair with short-circuit admittances
// Y11, Y22 and transfer admittance Y12 the coupling coefficient is
//   c = |Y12^2| / (2 Re Y11 Re Y22 - Re Y12^2),
// the maximum coupling (power delivered to a conjugate-matched load on the
// second port over the power available from a conjugate-matched generator
// on the first) is g = (1 - sqrt(1 - c^2)) / c, and the load that achieves
// it makes the input impedance of the first port the generator's conjugate.
//
// Units: admittances in siemens, impedances in ohms.
#pragma once

#include <array>
#include <span>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"

namespace kel {

// Admittances recorded by couple; kept from one solution to the next.
struct CouplingTables {
  static constexpr int max_ports = 5;
  // Self admittance of each port (index k - 1 for port k).
  std::array<complex, max_ports> cp_self{};
  // Transfer admittances: the excitation of port k fills entries
  // (k - 1) * (n - 1) + 1 .. k * (n - 1) (from 1, index entry - 1), one per
  // other port in increasing port order (n ports).
  std::array<complex, max_ports*(max_ports - 1)> cp_mutual{};
};

// What couple reads besides the currents: the port list of the CP cards
// (tag and position within the tag of each port) and the sources of the
// excitation just solved.
struct CouplingContext {
  const StructureTables& geo;
  Report& report;
  int cp_count;                  // number of ports, 0 .. 5
  std::span<const int> cp_tag;   // cp_count entries
  std::span<const int> cp_seg;   // position within the tag
  int vsrc_count;                // applied-field sources
  std::span<const int> vsrc_seg;
  std::span<const complex> vsrc_volts;
  int qsrc_count;                // slope-discontinuity sources
};

// Maximum coupling of one pair of ports. valid is false when the coupling
// coefficient c lies outside 0 .. 1; the other members are then unset.
struct PairCoupling {
  real c = 0;
  bool valid = false;
  real g = 0;       // maximum coupling, a power ratio
  complex ZL{};     // load on the second port
  complex Zin{};    // input impedance of the first port
};
PairCoupling max_coupling(complex y11, complex y22, complex y12);

// couple - cur: the currents after the solution (segment s at index s - 1,
// amperes when multiplied by the wavelength); wavelength in metres. cp_done
// counts the ports processed so far. Acts only when the excitation is one
// applied-field source on the next port of the list; a solution after the
// last port (cp_done = cp_count) is ignored. Stops the run when a port
// names no segment of the structure.
void couple(std::span<const complex> cur, real wavelength, int& cp_done, CouplingTables& t,
            const CouplingContext& ctx);

}  // namespace kel
