// Stages whose subsystems are not part of this build stop the run with a
// report line naming what is missing; the run so far is reported.
#include "solver/control/stage_calls.hpp"

#include "shared/stop.hpp"
#include "solver/control/session.hpp"
#include "solver/matrix/fill.hpp"

namespace kel {
namespace {

[[noreturn]] void unavailable(Session& s, const char* what) {
  s.report.write("(/, ' ', A, ' IS NOT AVAILABLE IN THIS BUILD')", {what});
  stop_run(std::string(" ") + what + " IS NOT AVAILABLE IN THIS BUILD");
}

}  // namespace

void fill_matrix(Session& s) {
  // The file cases need the out-of-core storage, which is not part of this
  // build; fblock has already chosen the case.
  if (s.storage.matrix_case > 2) unavailable(s, "OUT-OF-CORE MATRIX STORAGE");
  FillContext fc{*s.geo, s.kernel, s.junctions, s.report};
  cmset(fc, s.storage, s.loads, s.run.load_count, s.eq.NEQ, s.sol->interaction_matrix,
        s.run.far_approx_distance, s.run.extended_kernel);
}
void fill_factor_ngf(Session& s) { unavailable(s, "N.G.F. SOLUTION"); }
void write_ngf_file(Session& s) { unavailable(s, "N.G.F. FILE WRITING"); }
void near_fields(Session& s) { unavailable(s, "NEAR FIELD"); }
void radiation_pattern(Session& s) { unavailable(s, "RADIATION PATTERN"); }
void coupling(Session& s) { unavailable(s, "COUPLING CALCULATION"); }
complex sommerfeld_grid_epsc(Session& s) { unavailable(s, "SOMMERFELD GROUND"); }

}  // namespace kel
