/*
 * Compares the clock's returned reading with a later one stored through its argument.
 */
#include <gtest/gtest.h>

#include "shared/clock.hpp"

TEST(Clock, IsMonotonicAndInSeconds) {
  const kel::real t0 = kel::second();
  kel::real t1 = 0;
  kel::second(t1);
  EXPECT_GE(t1, t0);
  EXPECT_LT(t1 - t0, 1.0f);
}
