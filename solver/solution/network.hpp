// Networks and transmission lines, and the antenna input parameters.
//
// netwk solves the structure for one excitation. When two-port networks (NT)
// or transmission lines (TL) join segments, it couples their short-circuit
// admittance equations to the structure: the structure is solved with a
// unit excitation at every non-source connection point, and the resulting
// driving-point admittances together with the network admittances form a
// small system whose solution is the extra excitation the networks put on
// the structure. It then prints the excitation at the connection points and
// the voltage, current, impedance, admittance and power of every source.
//
// Units: structure values in wavelengths, voltages in volts, currents on
// return in amperes per wavelength of the vector (times the wavelength for
// amperes), impedances in ohms.
#pragma once

#include <array>
#include <functional>
#include <span>

#include "shared/format.hpp"
#include "shared/numeric.hpp"
#include "solver/geometry/structure_tables.hpp"
#include "solver/matrix/basis.hpp"
#include "solver/solution/excitation.hpp"
#include "solver/solution/lu.hpp"
#include "solver/solution/scratch_units.hpp"
#include "solver/solution/storage_plan.hpp"

namespace kel {

struct NgfSystem;

// The structure solution seen by netwk: the structure solution driver
// followed by the conversion to currents, in place. v holds the NEQ + NEQ2
// values of a right-hand side and has room for NEQ + NEQ2 + n_patch (the
// patch unknowns expand into three Cartesian components). On return entry s
// (from 1, index s - 1) is the current at the centre of segment s, and the
// current coefficients of every segment are those of this solution.
// excitation: v is the excitation of the case (the currents then include the
// source currents of its slope-discontinuity sources); false for the unit
// excitations at network and driving points, whose currents must not.
class StructureSolver {
 public:
  virtual void solve_currents(std::span<complex> v, bool excitation) = 0;
  // Coefficients A, B, C of the current A + B sin(2 pi s) + C cos(2 pi s)
  // of segment s after the last solve_currents.
  virtual void segment_coefficients(int s, complex& a, complex& b, complex& c) const = 0;

 protected:
  ~StructureSolver() = default;
};

// The structure solution of the run: solgf on the factored interaction
// matrix (a, ip as left by factrs), then the conversion to currents (cabc of
// the basis functions, which also fills cur). The conversion gets the
// excitation flag of solve_currents: cabc adds the slope-source currents of
// the last excitation only when it is set.
class FactoredStructure final : public StructureSolver {
 public:
  using ToCurrents = std::function<void(std::span<complex>, bool excitation)>;
  FactoredStructure(std::span<const complex> a, std::span<const int> ip, const StructureTables& geo,
                    const StoragePlan& plan, std::span<lu_complex> work,
                    const CurrentCoefficients& cur,
                    ToCurrents cabc, const NgfSystem* ngf = nullptr, ScratchUnits* units = nullptr)
      : a_(a), ip_(ip), geo_(geo), plan_(plan), work_(work), cur_(cur), cabc_(std::move(cabc)),
        ngf_(ngf), units_(units) {}
  void solve_currents(std::span<complex> v, bool excitation) override;
  void segment_coefficients(int s, complex& a, complex& b, complex& c) const override {
    a = cur_.cur_a[s];
    b = cur_.cur_b[s];
    c = cur_.cur_c[s];
  }

 private:
  std::span<const complex> a_;
  std::span<const int> ip_;
  const StructureTables& geo_;
  const StoragePlan& plan_;
  std::span<lu_complex> work_;  // scratch of solgf
  const CurrentCoefficients& cur_;
  ToCurrents cabc_;
  const NgfSystem* ngf_;  // the bordered system of a Green's function structure
  ScratchUnits* units_;   // factors of the file storage cases
};

// The NT and TL cards of a program-card section, one list in card order.
struct NetworkCards {
  static constexpr int max_networks = 120;
  int net_count = 0;
  std::array<int, max_networks> net_type{};  // 1 NT, 2 straight TL, 3 crossed TL
  std::array<int, max_networks> net_seg1{}, net_seg2{};
  std::array<std::array<real, 6>, max_networks> net_params{};
};

// Network equations and results; the equations are kept between calls
// while net_solved is set.
struct NetworkState {
  static constexpr int dim = NetworkCards::max_networks;  // 120, leading dimension
  static constexpr int max_sources = SourceCards::max_sources;

  // Set by the caller once the equations of the present network cards,
  // sources and matrix are built; cleared when any of them changes.
  int net_solved = 0;
  // The connection-point table is not printed (later incidence angles of a
  // receiving pattern).
  int net_print_off = 0;

  // Length (metres) of line entry i given as 0 or less: the distance between
  // the centres of its port segments, found when the network table is first
  // printed and kept until the entry is replaced (length_found cleared).
  std::array<real, dim> found_length{};
  std::array<bool, dim> length_found{};

  // Element for equation r and unknown c (both from 1) at (c - 1) + (r - 1) * dim.
  // Rows 1 .. net_eq_count: non-source connection points; row dim + 1 - k:
  // the k-th source connection point.
  std::array<complex, dim * dim> net_matrix{};
  complex& M(int r, int c) { return net_matrix[(c - 1) + (r - 1) * dim]; }

  // The index lists have room for the two ends of the entry that crosses the
  // capacity, which is then reported.
  std::array<int, dim + 2> net_eq_segs{};
  int net_eq_count = 0;
  std::array<int, max_sources> net_src_segs{};
  std::array<complex, max_sources> net_src_volts{};
  int net_src_count = 0;
  std::array<complex, dim> net_rhs{};
  std::array<int, dim> net_pivots{};

  // Work of one call.
  std::array<complex, dim> x{};
  std::array<lu_complex, dim> lu_work{};  // scratch of factr, solve
  // Structure work vector: NEQ + NEQ2 values and the patch expansion; grown
  // to the room a call needs.
  std::vector<complex> work;
  std::array<int, dim> driving_points{};

  // Results of the last call.
  real input_power = 0;    // watts, sum over all sources
  real network_loss = 0;   // watts
  complex input_impedance{};  // ohms, last line of the tables
};

struct NetworkContext {
  const NetworkCards& networks;
  const SourceCards& sources;  // voltage sources, asymmetry report
  const StructureTables& geo;
  real wavelength;  // metres
  // unknowns beyond one per segment and two per patch (the connection
  // unknowns of a Green's function structure), 0 otherwise
  int neq2;
  StructureSolver& solver;
  Report& report;
};

// netwk - e: on entry the excitation from etmns (NEQ + NEQ2 values), on
// return the currents; room for NEQ + NEQ2 + n_patch values. Stops the run when the connection points or the
// driving points of the asymmetry report exceed the network dimension.
void netwk(std::span<complex> e, NetworkState& ns, const NetworkContext& ctx);

// Network data table of the run sequence, printed before the first netwk
// call of a frequency: two-ports and lines with their parameters. A line of
// length <= 0 is printed and solved with the distance between the centres
// of its port segments (metres), found at its first printing and kept in ns.
void print_network_data(const NetworkCards& networks, NetworkState& ns, const StructureTables& geo,
                        real wavelength, Report& report);

}  // namespace kel
