// Refusal of requests whose report would be absurdly large: a pattern of
// billions of directions, a near-field grid of billions of points, a sweep
// of millions of frequencies. The report is estimated from below (bytes per
// frequency, per pattern direction, per near-field point) before any work is
// done for the card; past the limit the run stops with a message giving
// the estimate and the setting that lifts the limit.
#pragma once

#include "solver/control/program_cards.hpp"
#include "solver/control/session.hpp"

namespace kel {

// The limit in bytes: KELVANE_MAX_REPORT_MB megabytes when set to a whole
// number of at least 1 (any other value is reported on standard error and
// the default used), else default_report_limit_mb.
inline constexpr long long default_report_limit_mb = 1024;
double report_limit_bytes();

// Lower estimate of the report bytes that `card` (already acted on, with
// outcome `out`) makes the run write.
double estimated_report_bytes(const Session& s, const ProgramCard& card, const CardOutcome& out);

// Stops the run (message on the report and the console) when the estimate
// exceeds the limit.
void guard_report_size(Session& s, const ProgramCard& card, const CardOutcome& out);

}  // namespace kel
