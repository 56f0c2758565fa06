// The subsystem calls of the run sequence.
#include "solver/control/stage_calls.hpp"

#include <span>
#include <string>
#include <vector>

#include "shared/ground_grid_file.hpp"
#include "shared/stop.hpp"
#include "solver/control/session.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/fields/near_field.hpp"
#include "solver/matrix/fill.hpp"
#include "solver/solution/coupling.hpp"
#include "solver/matrix/sommerfeld_ground.hpp"

namespace kel {
namespace {

// The surface-current components of the patches: x, y, z per patch after
// the segment entries of the current vector.
std::span<const complex> patch_currents(const Session& s) {
  // With 10 segments and 4 patches the view starts at entry 10 and holds 12 values. The current
  // vector must already have that length, since subspan does not check it, and the view is valid
  // only while that storage stays in place.
  const std::size_t first = static_cast<std::size_t>(s.geo->n_seg);
  const std::size_t count = 3 * static_cast<std::size_t>(s.geo->n_patch);
  return std::span<const complex>(s.sol->currents).subspan(first, count);
}

// Unit 11 of the file storage cases: the fill blocks.
class MatrixFileUnit final : public MatrixBlockFile {
 public:
  explicit MatrixFileUnit(ScratchUnits& units) : units_(units) {}
  void rewind() override { units_.rewind(unit); }
  void write_record(std::span<const complex> values) override { blckot(units_, values, unit, fill_tag); }

 private:
  static constexpr int unit = 11, fill_tag = 31;
  // Held by reference, so the unit must not outlive the session's scratch files; fill_matrix keeps
  // it on the stack for one call.
  ScratchUnits& units_;
};

}  // namespace

void fill_matrix(Session& s) {
  FillContext fc{*s.geo, s.kernel, s.junctions, s.report};
  MatrixFileUnit file(s.scratch);
  // The file object is built in every case but only stores a reference; cmset receives it for
  // matrix cases above 2 and a null pointer otherwise.
  cmset(fc, s.storage, s.loads, s.run.ld.load_count, s.eq.NEQ, s.sol->interaction_matrix,
        s.run.far_approx_distance, s.run.extended_kernel, s.storage.matrix_case > 2 ? &file : nullptr);
}
void near_fields(Session& s) {
  nfpat(*s.geo, *s.cur, patch_currents(s), s.run.ne, s.run.pl, s.kernel, s.seq.wavelength, s.report,
        s.plot);
}

void radiation_pattern(Session& s) {
  RunSequenceState& q = s.seq;
  // Carries values both ways: rdpat reads the input power and the losses, replaces the input power
  // for excitation type 4, and fills in the maximum.
  PatternPower power{q.pattern_input_power, q.pattern_network_loss, q.structure_loss};
  const PatternExcitation excitation{s.run.ex.excitation_type, s.run.ex.exc_values[5]};
  rdpat(*s.geo, *s.cur, patch_currents(s), s.run.rp, s.run.pl, excitation, s.kernel.ground,
        q.wavelength, power, s.report, s.plot);
  q.pattern_input_power = power.input_power;  // the source power of a current source
  // The maximum and its angles mean something only when this flag is true; it stays false if no
  // direction yields a gain, as in the near-ground mode.
  q.pattern_maximum_found = power.max_found;
  q.pattern_maximum_db = power.max_gain_db;
  q.pattern_maximum_theta = power.max_theta;
  q.pattern_maximum_phi = power.max_phi;
}
void coupling(Session& s) {
  RunState& r = s.run;
  const std::size_t ports = static_cast<std::size_t>(r.cp_count);
  // The tag and segment views are cut to the ports in use, so cp_count must be neither negative
  // nor larger than those arrays.
  const CouplingContext ctx{*s.geo,
                            s.report,
                            r.cp_count,
                            std::span<const int>(r.cp_tag).first(ports),
                            std::span<const int>(r.cp_seg).first(ports),
                            r.ex.vsrc_count,
                            r.ex.vsrc_seg,
                            r.ex.vsrc_volts,
                            r.ex.qsrc_count};
  couple(s.sol->currents, s.seq.wavelength, r.cp_done, s.sol->coupling, ctx);
}
complex sommerfeld_grid_epsc(Session& s) {
  static constexpr const char* grid_path = "fort.21";
  SommerfeldGround& sg = *s.sommerfeld;
  // The file is read only while no grid is loaded; later calls skip to the ground values below,
  // which are set on every call.
  if (!grid_loaded(sg)) {
    const std::string fault = read_grid_file(grid_path, sg.grid);
    if (!fault.empty()) {
      // The reader has left the grid unloaded; say which ground the file
      // must be made for.
      const char* layout =
          "(/, ' ERROR - ', A, /, ' RUN KELGRID WITH EPR,SIG,FMHZ =', 1P, 3E12.5, ' TO WRITE ', A, "
          "' FOR THIS GROUND')";
      const std::vector<FmtArg> args{fault, s.kernel.ground.eps_r, s.kernel.ground.sigma, s.seq.frequency_mhz,
                                     grid_path};
      s.report.write(layout, args);
      // The same layout is formatted again for the stop message, without its trailing newlines.
      std::string text = format(layout, args);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      stop_run(text);
    }
    reset_intrp(sg.intrp);
  }
  // The ground of this frequency for the near-ground kernel of efld.
  const complex u = s.kernel.ground.impedance_ratio;
  sg.ground_wave_u = u;
  sg.ground_wave_u2 = u * u;
  const complex eps = s.kernel.ground.epsc;
  // For example, eps = 4 gives 3 / 5 = 0.6, and eps = 1 gives 0.
  sg.ground_reflection_ratio = (eps - 1.0f) / (eps + 1.0f);
  // The kernel keeps a pointer to the session's own object, set only once a grid is loaded.
  s.kernel.near_ground = &sg;
  s.kernel.near_ground_correction = sommerfeld_correction;
  // This is the constant stored with the grid, which can differ from the eps used just above.
  return sg.grid.ground_epsc;
}

}  // namespace kel
