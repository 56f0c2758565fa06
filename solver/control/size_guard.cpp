/*
 * Puts a lower bound on the bytes a card's output will take and stops the run when that bound
 * passes a configurable limit. The guard gets the estimate first, then the limit, and returns
 * silently if the estimate fits. The estimate is a sum of per-frequency costs times the pending
 * frequency count, held in double throughout so that huge grids cannot overflow an integer.
 */
#include "solver/control/size_guard.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "shared/stop.hpp"

namespace kel {

namespace {

// Bytes written at the least: the frequency, environment and impedance
// blocks of each frequency, one current line per segment (two per patch),
// one line per pattern direction and per near-field point.
constexpr double bytes_per_frequency = 1500;
constexpr double bytes_per_element = 100;
constexpr double bytes_per_direction = 100;
constexpr double bytes_per_point = 100;

// Counts of zero or less become 1, so one unset count cannot turn a whole product into zero.
double at_least_one(int count) { return count < 1 ? 1.0 : static_cast<double>(count); }

}  // namespace

double report_limit_bytes() {
  long long mb = default_report_limit_mb;
  if (const char* text = std::getenv("KELVANE_MAX_REPORT_MB"); text != nullptr) {
    char* end = nullptr;
    errno = 0;
    // strtoll reports overflow only through errno and never clears it, hence the reset above. An
    // empty value leaves end at text, and "512MB" leaves it at the M; both fall back to the
    // default.
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 1) {
      std::cerr << " WARNING - KELVANE_MAX_REPORT_MB=" << text << " IS NOT A WHOLE NUMBER OF AT LEAST 1; "
                << default_report_limit_mb << " USED" << std::endl;
    } else {
      mb = v;
    }
  }
  return static_cast<double>(mb) * 1048576.0;
}

double estimated_report_bytes(const Session& s, const ProgramCard& card, const CardOutcome& out) {
  const RunState& r = s.run;
  const double frequencies = at_least_one(pending_frequency_count(r, s.seq));
  const std::string_view m = card.mnemonic;
  double per_frequency = 0;
  if (out.next == CardOutcome::Next::run)
    per_frequency += bytes_per_frequency + bytes_per_element * (s.geo->n_seg + 2.0 * s.geo->n_patch);
  // A pattern of 181 by 361 angles adds 65341 * 100 bytes, about 6.5 MB per frequency.
  if (m == "RP" || (m == "XQ" && card.i[0] != 0))
    per_frequency += bytes_per_direction * at_least_one(r.rp.pattern_theta_count) *
                     at_least_one(r.rp.pattern_phi_count);
  if (m == "NE" || m == "NH")
    per_frequency += bytes_per_point * at_least_one(r.ne.near_counts[0]) * at_least_one(r.ne.near_counts[1]) *
                     at_least_one(r.ne.near_counts[2]);
  return frequencies * per_frequency;
}

void guard_report_size(Session& s, const ProgramCard& card, const CardOutcome& out) {
  const double estimate = estimated_report_bytes(s, card, out);
  const double limit = report_limit_bytes();
  if (estimate <= limit) return;
  char text[256];
  // The mnemonic is a string_view, which need not end in a null, so %s gets a std::string copy.
  std::snprintf(text, sizeof text,
                " ERROR - %s CARD WOULD WRITE A REPORT OF AT LEAST %.1f GB, MORE THAN THE LIMIT OF %.0f MB;"
                " KELVANE_MAX_REPORT_MB RAISES IT",
                std::string(card.mnemonic).c_str(), estimate / 1e9, limit / 1048576.0);
  s.report.write("(/, A)", {std::string_view(text)});
  stop_run(text);
}

}  // namespace kel
