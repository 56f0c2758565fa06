// test: relative differences of two complex values against a floor.
#include <gtest/gtest.h>

#include "shared/convergence.hpp"

namespace {

TEST(ConvergenceTest, RelativeDifferencesAgainstTheLargerReferencePart) {
  struct Case {
    const char* what;
    // f1 is the value tested and f2 the reference; only f2 and dmin enter the divisor.
    float f1r, f2r, f1i, f2i, dmin;
    float tr, ti;
  };
  // In the first case the divisor is 2, so the results are 0.5/2 = 0.25 and 0.25/2 = 0.125. A
  // divisor below 1e-37 gives zero for both.
  const Case cases[] = {
      // den = max(|f2r|, |f2i|, dmin)
      {"real part dominates", 1.5f, 2.0f, 0.25f, 0.5f, 0.0f, 0.25f, 0.125f},
      {"imaginary part dominates", 1.0f, 0.5f, -3.0f, -4.0f, 0.0f, 0.125f, 0.25f},
      {"floor dominates", 1.0f, 0.5f, 0.0f, 0.25f, 2.0f, 0.25f, 0.125f},
      {"equal values", 3.0f, 3.0f, -1.0f, -1.0f, 0.0f, 0.0f, 0.0f},
      {"zero reference, no floor", 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {"reference and floor below 1e-37", 1.0f, 1.0e-38f, 1.0f, -1.0e-38f, 1.0e-38f, 0.0f, 0.0f},
      {"reference at 1e-37 counts", 2.0e-37f, 1.0e-37f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // No relative difference is negative, so an output left unwritten fails the check.
    float tr = -1.0f, ti = -1.0f;
    kel::test(c.f1r, c.f2r, tr, c.f1i, c.f2i, ti, c.dmin);
    EXPECT_FLOAT_EQ(tr, c.tr) << c.what;
    EXPECT_FLOAT_EQ(ti, c.ti) << c.what;
  }
}

}  // namespace
