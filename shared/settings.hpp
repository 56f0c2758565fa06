// Whole-number settings from KELVANE_* environment variables.
#pragma once

namespace kel {

// The value of the environment variable `name` when it is a whole number from
// lo to hi; fallback when it is unset. Any other value is noted on standard
// error and fallback used.
long long count_setting(const char* name, long long fallback, long long lo, long long hi);

}  // namespace kel
