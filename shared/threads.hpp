// Number of threads the programs may use for their parallel stages.
#pragma once

namespace kel {

// The setting KELVANE_THREADS (a whole number from 1 to 1024), else the
// hardware's thread count. Read once; an unusable value is reported on
// stderr and the hardware's count used. Results never depend on it.
int thread_count();

// Overrides the count for the rest of the process (tests and benchmarks
// compare counts in one run); 0 returns to the setting.
void set_thread_count(int count);

}  // namespace kel
