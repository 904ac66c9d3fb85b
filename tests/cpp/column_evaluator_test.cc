#include "eval/column_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "case_names.h"

namespace vorelm {
namespace {

// through_number skips building the Number only where that changes nothing that the
// float output's bound could see: at the edges of what a Number holds it must agree
// with the round trip, NaN for NaN.
class ThroughNumber : public testing::TestWithParam<double> {};

TEST_P(ThroughNumber, AgreesWithTheRoundTripThroughANumber) {
  const double x = GetParam();
  const double want = Number::from_double(x).to_double();
  const double got = through_number(x);
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else {
    EXPECT_FALSE(std::isnan(got));
    EXPECT_LE(std::fabs(got - want), 1e-15 * std::fabs(want)) << got << " vs " << want;
    EXPECT_EQ(std::signbit(got), std::signbit(want));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ThroughNumber,
    testing::Values(0.0, -0.0, 1.0, -3000.123456, 0.1, 1e-5, 0x1p-20, 0x1p-21, 1e-7, 3e-29, -4e-29, 1e-30,
                    5e-324, 1e20, 0x1p95, -0x1p95, 0x1p96, -0x1p96, 1e30, std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()),
    ReadableCaseName());

}  // namespace
}  // namespace vorelm
