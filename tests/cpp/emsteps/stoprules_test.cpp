// The inner stop rule (pass counting) and the outer stop rule with its
// decrease error, at their boundaries.
#include "fixture.h"

namespace emtest {
namespace {

// ---------------------------------------------------------------- outer

const OuterStopRule kAdditive{-0.01, "Penalized loglikelihood is decreasing!\n Maybe 'N' is too low!",
                              true};

struct OuterCase {
  const char* name;
  const OuterStopRule* rule;
  double ascent, tolouter;
  int t, maxiter;
  bool throws, ends;
  double shift = 0.0;  // the relabelling's change of pl
};

void PrintTo(const OuterCase& c, std::ostream* os) { *os << c.name; }

class StopRulesOuter : public ::testing::TestWithParam<OuterCase> {};

TEST_P(StopRulesOuter, DecreaseErrorAndStop) {
  const OuterCase& c = GetParam();
  if (c.throws) {
    try {
      outerLoopEnds(*c.rule, c.ascent, c.tolouter, c.t, c.maxiter, c.shift);
      ADD_FAILURE() << "no decrease error";
    } catch (const RError& e) {
      EXPECT_STREQ(e.what(), c.rule->message);
    }
  } else {
    EXPECT_EQ(outerLoopEnds(*c.rule, c.ascent, c.tolouter, c.t, c.maxiter, c.shift), c.ends);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StopRules, StopRulesOuter,
    ::testing::Values(
        OuterCase{"AscentExactlyMinusOneMillionthIsNoError", &kOuterStop, -1e-6, 1e-4, 1, 10, false, true},
        OuterCase{"AscentBelowTheThresholdIsTheError", &kOuterStop, -1.000001e-6, 1e-4, 1, 10, true, false},
        OuterCase{"ErrorEvenAtTheLastIteration", &kOuterStop, -5.0, 1e-4, 10, 10, true, false},
        OuterCase{"AscentEqualToTheToleranceStops", &kOuterStop, 1e-4, 1e-4, 3, 10, false, true},
        OuterCase{"AscentAboveTheToleranceGoesOn", &kOuterStop, 1.0001e-4, 1e-4, 3, 10, false, false},
        OuterCase{"CapStops", &kOuterStop, 1.0, 1e-4, 10, 10, false, true},
        OuterCase{"FirstIterationAscentIsLarge", &kOuterStop, 1e8 - 42.0, 1e-4, 1, 10, false, false},
        OuterCase{"NaNAscentNeitherFailsNorStops", &kOuterStop, kNaN, 1e-4, 3, 10, false, false},
        OuterCase{"NaNAscentStopsAtTheCap", &kOuterStop, kNaN, 1e-4, 10, 10, false, true},
        OuterCase{"SmallDropStopsOnTheAscentItself", &kOuterStop, -5e-7, 1e-4, 3, 10, false, true},
        OuterCase{"AbsoluteSmallDropIsNoError", &kAdditive, -0.005, 1e-3, 3, 10, false, false},
        OuterCase{"AbsoluteDropExactlyAtTheThresholdIsNoError", &kAdditive, -0.01, 0.02, 3, 10, false, true},
        OuterCase{"AbsoluteBelowItsThresholdIsTheError", &kAdditive, -0.0100001, 1e-3, 3, 10, true, false},
        OuterCase{"AbsoluteWithinTheToleranceStops", &kAdditive, -0.0005, 1e-3, 3, 10, false, true},
        OuterCase{"AbsoluteNaNNeitherFailsNorStops", &kAdditive, kNaN, 1e-3, 3, 10, false, false},
        // The decrease error judges the ascent less the relabelling's shift.
        // A fall that the relabelling made is no error, and no convergence
        // either: the signed test stops only on an ascent in [-1e-6, tolouter].
        OuterCase{"FallMadeByTheRelabellingNeitherStopsNorRaises", &kOuterStop, -0.5, 1e-4, 3, 10, false, false, -0.5},
        OuterCase{"SameFallMadeByAnEMStepRaises", &kOuterStop, -0.5, 1e-4, 3, 10, true, false},
        OuterCase{"FallMadeByTheRelabellingEndsAtTheCap", &kOuterStop, -0.5, 1e-4, 10, 10, false, true, -0.5},
        OuterCase{"AscentWithinRangeStopsWhateverTheShift", &kOuterStop, -5e-7, 1e-4, 3, 10, false, true, -0.5},
        OuterCase{"AscentAtTheLowerEndStopsAfterARelabelling", &kOuterStop, -1e-6, 1e-4, 3, 10, false, true, -1e-6},
        OuterCase{"FallJustBelowTheRangeGoesOn", &kOuterStop, -1.000001e-6, 1e-4, 3, 10, false, false, -1e-6},
        OuterCase{"AscentAboveTheToleranceGoesOnAfterARelabelling", &kOuterStop, 2e-4, 1e-4, 3, 10, false, false, -0.5},
        OuterCase{"FallBeyondTheShiftIsTheError", &kOuterStop, -0.5, 1e-4, 3, 10, true, false, -0.4},
        OuterCase{"RiseSmallerThanARaisingShiftIsTheError", &kOuterStop, 0.5, 1e-4, 3, 10, true, false, 0.6},
        OuterCase{"StepsFallingWithinTheThresholdAreNoError", &kOuterStop, -0.5, 1e-4, 3, 10, false, false, -0.5 + 0x1p-20},
        OuterCase{"NaNShiftIsNoError", &kOuterStop, -0.5, 1e-4, 3, 10, false, false, kNaN},
        OuterCase{"NegativeToleranceStopsOnlyAtTheCap", &kOuterStop, -0.5, -1e-3, 3, 10, false, false, -0.5},
        OuterCase{"AbsoluteFallMadeByTheRelabellingGoesOn", &kAdditive, -0.5, 1e-3, 3, 10, false, false, -0.495},
        OuterCase{"AbsoluteFallBeyondTheShiftIsTheError", &kAdditive, -0.5, 1e-3, 3, 10, true, false, -0.4}),
    [](const ::testing::TestParamInfo<OuterCase>& info) { return info.param.name; });

TEST(StopRules, DefaultRuleIsTheFixedOne) {
  EXPECT_EQ(kOuterStop.decrease, -1e-6);
  EXPECT_STREQ(kOuterStop.message, "Penalized loglikelihood is decreasing!\n");
  EXPECT_FALSE(kOuterStop.absolute);
}

// ---------------------------------------------------------------- inner

// Runs the inner loop over a list of objective values; returns the passes run.
int runPasses(double& Qold, double tolinner, int maxinner, const std::vector<double>& values) {
  std::size_t pass = 0;
  runInnerLoop(Qold, tolinner, maxinner, [&] {
    const double Q = values[std::min(pass, values.size() - 1)];
    ++pass;
    return Q;
  });
  return static_cast<int>(pass);
}

TEST(StopRules, InnerLoopWithOnePassAllowedRunsOneWhateverTheTolerance) {
  double Qold = -1e8;
  EXPECT_EQ(runPasses(Qold, 0.0, 1, {5.0, 5.0}), 1);
  EXPECT_EQ(Qold, 5.0);
}

TEST(StopRules, InnerLoopEndsAtTheFirstSettledPass) {
  double Qold = -1e8;
  EXPECT_EQ(runPasses(Qold, 0.5, 10, {1.0, 3.0, 3.25, 3.3}), 3);
  EXPECT_EQ(Qold, 3.25);
  // The previous value carries over: a first pass within the tolerance of
  // the last one (here exactly at it) ends the next entry of the loop at once.
  EXPECT_EQ(runPasses(Qold, 0.5, 10, {3.75, 0.0}), 1);
  EXPECT_EQ(Qold, 3.75);
  // One that moved further needs a second pass.
  EXPECT_EQ(runPasses(Qold, 0.5, 10, {4.5}), 2);
}

TEST(StopRules, InnerLoopWithNaNObjectiveRunsEveryPass) {
  double Qold = -1e8;
  EXPECT_EQ(runPasses(Qold, 1e300, 7, {kNaN}), 7);
  EXPECT_TRUE(std::isnan(Qold));
  // From a NaN previous value nothing settles either.
  EXPECT_EQ(runPasses(Qold, 1e300, 1, {1.0}), 1);
  EXPECT_EQ(runPasses(Qold, 1e300, 4, {1.0}), 1);
}

TEST(StopRules, InnerLoopWithNoPassAllowedRunsNone) {
  double Qold = -1e8;
  EXPECT_EQ(runPasses(Qold, 1.0, 0, {1.0}), 0);
  EXPECT_EQ(Qold, -1e8);
}

}  // namespace
}  // namespace emtest
