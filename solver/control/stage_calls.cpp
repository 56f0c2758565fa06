// The subsystem calls of the run sequence. Stages whose subsystems are not
// part of this build stop the run with a report line naming what is
// missing; the run so far is reported.
#include "solver/control/stage_calls.hpp"

#include <span>

#include "shared/stop.hpp"
#include "solver/control/session.hpp"
#include "solver/fields/far_field.hpp"
#include "solver/fields/near_field.hpp"
#include "solver/matrix/fill.hpp"

namespace kel {
namespace {

[[noreturn]] void unavailable(Session& s, const char* what) {
  s.report.write("(/, ' ', A, ' IS NOT AVAILABLE IN THIS BUILD')", {what});
  stop_run(std::string(" ") + what + " IS NOT AVAILABLE IN THIS BUILD");
}

// The surface-current components of the patches: x, y, z per patch after
// the segment entries of the current vector.
std::span<const complex> patch_currents(const Session& s) {
  const std::size_t first = static_cast<std::size_t>(s.geo->n_seg);
  const std::size_t count = 3 * static_cast<std::size_t>(s.geo->n_patch);
  return std::span<const complex>(s.sol->currents).subspan(first, count);
}

}  // namespace

void fill_matrix(Session& s) {
  // The file cases need the out-of-core storage, which is not part of this
  // build; fblock has already chosen the case.
  if (s.storage.matrix_case > 2) unavailable(s, "OUT-OF-CORE MATRIX STORAGE");
  if (s.geo->n_patch > 0) unavailable(s, "SURFACE PATCH MATRIX FILL");
  FillContext fc{*s.geo, s.kernel, s.junctions, s.report};
  cmset(fc, s.storage, s.loads, s.run.load_count, s.eq.NEQ, s.sol->interaction_matrix,
        s.run.far_approx_distance, s.run.extended_kernel);
}
void near_fields(Session& s) {
  nfpat(*s.geo, *s.cur, patch_currents(s), s.run, s.kernel, s.seq.wavelength, s.report, s.plot);
}

void radiation_pattern(Session& s) {
  // The fields near the ground need the ground-wave formula, which is not
  // part of this build.
  if (s.run.pattern_request == 1) unavailable(s, "GROUND WAVE FIELD");
  RunSequenceState& q = s.seq;
  PatternPower power{q.pattern_input_power, q.pattern_network_loss, q.structure_loss};
  rdpat(*s.geo, *s.cur, patch_currents(s), s.run, q.wavelength, power, s.report, s.plot);
  q.pattern_input_power = power.input_power;  // the source power of a current source
}
void coupling(Session& s) { unavailable(s, "COUPLING CALCULATION"); }
complex sommerfeld_grid_epsc(Session& s) { unavailable(s, "SOMMERFELD GROUND"); }

}  // namespace kel
