// The AS 47 simplex minimiser. Most cases are one-dimensional walks traced
// by hand: the test records every point the objective is asked for and
// compares the whole sequence, which pins the tie rules, the NaN rules, the
// cap tests, the shrink, the local-minimum probe and the restart at once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nelmin.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// nelmin takes a plain function pointer, so the objective under test and
// the log of its arguments live here.
struct Recorder {
  int n = 0;
  std::function<double(const double*)> f;
  std::vector<std::vector<double>> points;
};
Recorder* recorder = nullptr;

double recorded(double* x) {
  recorder->points.emplace_back(x, x + recorder->n);
  return recorder->f(x);
}

struct Result {
  std::vector<double> start;
  std::vector<double> xmin;
  double ynewlo = -1.0;
  int icount = -1;
  int numres = -1;
  int ifault = -1;
  std::vector<std::vector<double>> points;
};

Result run(std::function<double(const double*)> f, std::vector<double> start,
           std::vector<double> step, double reqmin, int konvge, int kcount,
           bool startIsXmin = false) {
  Recorder rec;
  rec.n = static_cast<int>(start.size());
  rec.f = std::move(f);
  recorder = &rec;
  Result r;
  r.start = std::move(start);
  r.xmin.assign(r.start.size(), -99.0);
  double* xmin = startIsXmin ? r.start.data() : r.xmin.data();
  nelmin(recorded, rec.n, r.start.data(), xmin, &r.ynewlo, reqmin, step.data(),
         konvge, kcount, &r.icount, &r.numres, &r.ifault);
  recorder = nullptr;
  if (startIsXmin) r.xmin = r.start;
  r.points = std::move(rec.points);
  return r;
}

// A one-dimensional objective given by its values at a few exactly
// representable points, 100 everywhere else.
std::function<double(const double*)> table(std::map<double, double> values) {
  return [values](const double* x) {
    auto it = values.find(x[0]);
    return it == values.end() ? 100.0 : it->second;
  };
}

double square3(const double* x) { return (x[0] - 3.0) * (x[0] - 3.0); }
double squareMinus3(const double* x) { return (x[0] + 3.0) * (x[0] + 3.0); }

// The points of (x - 3)^2 from start 0, step 1: the simplex {0, 1}, an
// expansion to 3 (the minimum, which stays the lowest vertex), then in
// iteration m >= 2 a reflection to 3 + 2^-(m-3) whose value ties with the
// highest vertex (so it is not counted as better) and a contraction that
// halves the distance of the other vertex to 3. The spread after iteration m
// is (4^-(m-2))^2 / 2, which first falls to 1e-8 after iteration 9.
std::vector<double> squareWalk(int iterations) {
  std::vector<double> points = {0.0, 1.0, 2.0, 3.0};
  for (int m = 2; m <= iterations; ++m) {
    points.push_back(3.0 + std::ldexp(1.0, -(m - 3)));
    points.push_back(3.0 - std::ldexp(1.0, -(m - 2)));
  }
  return points;
}

std::vector<double> withProbe(std::vector<double> points, double at) {
  points.push_back(at + 0.001);
  points.push_back(at + 0.001 - 0.001 - 0.001);
  return points;
}

struct WalkCase {
  const char* name;
  std::function<double(const double*)> f;
  double reqmin;
  int konvge;
  int kcount;
  std::vector<double> points;  // every argument of the objective, in order
  int icount;
  int numres;
  int ifault;
  double xmin;
  double ynewlo;
  double startAfter;
};

std::vector<WalkCase> walkCases() {
  return {
      {"ConvergesOnSquare", square3, 1e-8, 1, 10000, withProbe(squareWalk(9), 3.0), 22, 0, 0,
       3.0, 0.0, 0.0},
      // Checked every 4th iteration only: 8 is too early, 12 converges.
      {"ConvergenceCheckEveryKonvge", square3, 1e-8, 4, 10000, withProbe(squareWalk(12), 3.0),
       28, 0, 0, 3.0, 0.0, 0.0},
      // The spread after iteration 9 is exactly 2^-29: equal to rq converges.
      {"SpreadEqualToThresholdConverges", square3, std::ldexp(1.0, -29), 1, 10000,
       withProbe(squareWalk(9), 3.0), 22, 0, 0, 3.0, 0.0, 0.0},
      // A NaN reqmin is accepted and never converges: the cap ends the walk
      // exactly at kcount, so the probe still runs.
      {"NanReqminRunsToCap", square3, kNaN, 1, 50, withProbe(squareWalk(24), 3.0), 52, 0, 0,
       3.0, 0.0, 0.0},
      // Iteration 5 ends at 12 > kcount: cap after the convergence interval.
      {"CapPassedInIteration", square3, 1e-8, 1, 11, squareWalk(5), 12, 0, 2, 3.0, 0.0, 0.0},
      // Iteration 5 ends exactly at kcount: the top-of-loop cap ends the
      // walk, and the probe runs beyond kcount.
      {"CapReachedExactly", square3, 1e-8, 1, 12, withProbe(squareWalk(5), 3.0), 14, 0, 0, 3.0,
       0.0, 0.0},
      // Expanded point 3 ties with the reflected point 2: 3 is taken.
      {"ExpansionTieTakesExpandedPoint", table({{0, 10}, {1, 5}, {2, 1}, {3, 1}}), 1e-8, 100, 4,
       withProbe({0, 1, 2, 3}, 3.0), 6, 0, 0, 3.0, 1.0, 0.0},
      // Contraction toward the highest vertex 0 gives 0.5 with the same value
      // 10: it replaces 0 without a shrink, so the next reflection goes to
      // 1.5. Its contraction 0.75 is worse than 0.5, so the simplex shrinks
      // toward 1 (evaluating 1 again), after which the cap ends the call.
      {"ContractionTieReplacesHighest", table({{0, 10}, {1, 5}, {2, 20}, {0.5, 10}}), 1e-8, 100,
       5, {0, 1, 2, 0.5, 1.5, 0.75, 1, 0.75}, 8, 0, 2, 1.0, 5.0, 0.0},
      // One vertex above the reflected point 2: contraction toward it gives
      // 1.5 with the same value 7, which replaces 0; the next reflection
      // goes to 0.5, is contracted to 1.25 and the simplex shrinks.
      {"InnerContractionTieReplacesHighest", table({{0, 10}, {1, 5}, {2, 7}, {1.5, 7}}), 1e-8,
       100, 5, {0, 1, 2, 1.5, 0.5, 1.25, 1, 1.25}, 8, 0, 2, 1.0, 5.0, 0.0},
      // A shrink does not count toward konvge: with checks every second
      // iteration, the spread 0.5 after iteration 2 (within reqmin 1) is not
      // looked at, because iteration 1 ended in a shrink.
      {"ShrinkIsNotAnIteration", table({{0, 10}, {1, 5}, {2, 20}, {0.5, 30}, {1.5, 6}}), 1.0, 2,
       10, {0, 1, 2, 0.5, 1, 0.5, 1.5, 1.25, 0.5, 1.25, 1, 1.25}, 12, 0, 2, 1.0, 5.0, 0.0},
      // A NaN reflection is no expansion and counts as l = 0; the NaN
      // contraction is accepted without a shrink, so the probe still runs.
      {"NanReflectionContractsWithoutShrink", table({{0, 10}, {1, 5}, {2, kNaN}, {0.5, kNaN}}),
       1e-8, 100, 4, withProbe({0, 1, 2, 0.5}, 1.0), 6, 0, 0, 1.0, 5.0, 0.0},
      // The scan for the lowest vertex starts from vertex 0, whose NaN is
      // never displaced; no probe value is below NaN, so no restart.
      {"NanFirstVertexStaysLowest", table({{0, 0}, {1, kNaN}}), 1e-8, 100, 2,
       withProbe({0, 1}, 1.0), 4, 0, 0, 1.0, kNaN, 0.0},
      // The probe finds 1.001 lower than the best vertex 1: restart from
      // 1.001 with steps of 0.001; its simplex already passes the cap.
      {"RestartAfterUpwardProbe", square3, 1e-8, 100, 2, {0, 1, 1.001, 1.001, 1.001 + 0.001}, 5,
       1, 2, 1.001 + 0.001, square3(std::vector<double>{1.001 + 0.001}.data()), 1.001},
      // The downward probe finds the lower value; start keeps the displaced
      // coordinate, the best vertex of the new simplex is start itself.
      {"RestartAfterDownwardProbe", squareMinus3, 1e-8, 100, 2,
       {0, 1, 0.001, 0.001 - 0.001 - 0.001, 0.001 - 0.001 - 0.001,
        0.001 - 0.001 - 0.001 + 0.001},
       6, 1, 2, 0.001 - 0.001 - 0.001,
       squareMinus3(std::vector<double>{0.001 - 0.001 - 0.001}.data()), 0.001 - 0.001 - 0.001},
  };
}

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class NelminWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(NelminWalk, FollowsTheTracedPath) {
  const WalkCase& c = GetParam();
  Result r = run(c.f, {0.0}, {1.0}, c.reqmin, c.konvge, c.kcount);
  ASSERT_EQ(r.points.size(), c.points.size());
  for (std::size_t k = 0; k < c.points.size(); ++k)
    EXPECT_DOUBLE_EQ(r.points[k][0], c.points[k]) << "evaluation " << k;
  EXPECT_EQ(r.icount, c.icount);
  EXPECT_EQ(r.numres, c.numres);
  EXPECT_EQ(r.ifault, c.ifault);
  EXPECT_NEAR(r.xmin[0], c.xmin, 1e-12);
  if (std::isnan(c.ynewlo))
    EXPECT_TRUE(std::isnan(r.ynewlo));
  else
    EXPECT_DOUBLE_EQ(r.ynewlo, c.ynewlo);
  EXPECT_DOUBLE_EQ(r.start[0], c.startAfter);
}

// The variance steps pass one array as start and xmin. xmin is also the
// shrink scratch and the restart source, and the walks include shrinks and
// restarts; start itself of course ends up holding xmin.
TEST_P(NelminWalk, SameArrayForStartAndXminGivesTheSameResult) {
  const WalkCase& c = GetParam();
  Result apart = run(c.f, {0.0}, {1.0}, c.reqmin, c.konvge, c.kcount);
  Result same = run(c.f, {0.0}, {1.0}, c.reqmin, c.konvge, c.kcount, true);
  EXPECT_EQ(same.points, apart.points);
  EXPECT_EQ(same.xmin, apart.xmin);
  EXPECT_TRUE(same.ynewlo == apart.ynewlo ||
              (std::isnan(same.ynewlo) && std::isnan(apart.ynewlo)));
  EXPECT_EQ(same.icount, apart.icount);
  EXPECT_EQ(same.numres, apart.numres);
  EXPECT_EQ(same.ifault, apart.ifault);
}

INSTANTIATE_TEST_SUITE_P(Cases, NelminWalk, ::testing::ValuesIn(walkCases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(NelminArguments, InvalidArgumentsWriteNothing) {
  struct Case {
    double reqmin;
    int n;
    int konvge;
  };
  const Case cases[] = {{0.0, 1, 1},   {-1e-8, 1, 1},  {1e-8, 0, 1}, {1e-8, -3, 1},
                        {1e-8, 1, 0},  {1e-8, 1, -2},  {0.0, 0, 0}};
  for (const Case& c : cases) {
    Recorder rec;
    rec.n = 1;
    rec.f = square3;
    recorder = &rec;
    double start[1] = {0.5};
    double xmin[1] = {7.0};
    double step[1] = {1.0};
    double ynewlo = 7.0;
    int icount = -5, numres = -6, ifault = -7;
    nelmin(recorded, c.n, start, xmin, &ynewlo, c.reqmin, step, c.konvge, 100, &icount,
           &numres, &ifault);
    recorder = nullptr;
    SCOPED_TRACE(testing::Message() << "reqmin " << c.reqmin << " n " << c.n << " konvge "
                                    << c.konvge);
    EXPECT_EQ(ifault, 1);
    EXPECT_TRUE(rec.points.empty());
    EXPECT_EQ(start[0], 0.5);
    EXPECT_EQ(xmin[0], 7.0);
    EXPECT_EQ(ynewlo, 7.0);
    EXPECT_EQ(icount, -5);
    EXPECT_EQ(numres, -6);
  }
}

// A cap of n + 1 evaluations stops after the first simplex: vertex n is the
// start, vertex j displaces coordinate j, the best vertex is returned and
// probed on both sides of every coordinate (3n + 1 evaluations in all).
TEST(NelminFirstSimplex, CapAtSimplexSizeReturnsBestVertex) {
  for (int n = 1; n <= 4; ++n) {
    std::vector<double> start, step;
    for (int i = 0; i < n; ++i) {
      start.push_back(0.5 * i - 1.0);
      step.push_back(1.0 + i);
    }
    // Minimum at the last displaced vertex.
    std::vector<double> target = start;
    target[n - 1] += step[n - 1];
    auto f = [target](const double* x) {
      double s = 0.0;
      for (std::size_t i = 0; i < target.size(); ++i) s += (x[i] - target[i]) * (x[i] - target[i]);
      return s;
    };
    Result r = run(f, start, step, 1e-8, 1, n + 1);
    SCOPED_TRACE(testing::Message() << "n = " << n);
    EXPECT_EQ(r.ifault, 0);
    EXPECT_EQ(r.icount, 3 * n + 1);
    EXPECT_EQ(r.numres, 0);
    EXPECT_EQ(r.ynewlo, 0.0);
    EXPECT_EQ(r.start, start);
    ASSERT_EQ(r.points.size(), static_cast<std::size_t>(3 * n + 1));
    EXPECT_EQ(r.points[0], start);
    for (int j = 0; j < n; ++j) {
      std::vector<double> v = start;
      v[j] += step[j];
      EXPECT_EQ(r.points[j + 1], v) << "vertex " << j;
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(r.xmin[i], target[i], 1e-12);
  }
}

TEST(NelminTies, FirstOfEqualLowestIsTheBestVertex) {
  // Every vertex ties, so vertex 0 (start displaced in coordinate 0) wins
  // over the later ones, the start among them.
  Result r = run([](const double*) { return 1.0; }, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 1e-8, 1, 4);
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.icount, 10);
  EXPECT_NEAR(r.xmin[0], 1.0, 1e-12);
  EXPECT_EQ(r.xmin[1], 0.0);
  EXPECT_EQ(r.xmin[2], 0.0);
}

TEST(NelminTies, FirstOfEqualHighestIsReflected) {
  // Vertices (1,0) and (0,1) tie as highest above the start (0,0); the
  // reflection of (1,0) through the centroid (0, 0.5) is (-1, 1).
  Result r = run([](const double* x) { return x[0] * x[0] + x[1] * x[1]; }, {0.0, 0.0},
                 {1.0, 1.0}, 1e-8, 1, 4);
  ASSERT_GE(r.points.size(), 4u);
  EXPECT_EQ(r.points[3], (std::vector<double>{-1.0, 1.0}));
}

// |x0| + |x1| from (0,0) with unit steps: the reflection of (1,0) to (-1,1)
// is worse than every vertex, the contraction toward (1,0) gives
// (0.5, 0.25), and the spread of {0.75, 1, 0} is 0.5417: within reqmin 0.4
// times n = 2, though not within 0.4 itself.
TEST(NelminConvergence, ThresholdScalesWithDimension) {
  Result r = run([](const double* x) { return std::fabs(x[0]) + std::fabs(x[1]); },
                 {0.0, 0.0}, {1.0, 1.0}, 0.4, 1, 1000);
  ASSERT_EQ(r.points.size(), 9u);
  EXPECT_EQ(r.points[3], (std::vector<double>{-1.0, 1.0}));
  EXPECT_EQ(r.points[4], (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(r.icount, 9);
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.numres, 0);
  EXPECT_EQ(r.ynewlo, 0.0);
  EXPECT_NEAR(r.xmin[0], 0.0, 1e-12);
  EXPECT_NEAR(r.xmin[1], 0.0, 1e-12);
}

double rosenbrock(const double* x) {
  const double a = x[1] - x[0] * x[0];
  const double b = 1.0 - x[0];
  return 100.0 * a * a + b * b;
}

double helicalValley(const double* x) {
  const double pi = 3.141592653589793;
  double theta = 0.25;
  if (x[0] > 0.0) theta = std::atan(x[1] / x[0]) / (2.0 * pi);
  if (x[0] < 0.0) theta = 0.5 + std::atan(x[1] / x[0]) / (2.0 * pi);
  const double a = x[2] - 10.0 * theta;
  const double b = std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0;
  return 100.0 * (a * a + b * b) + x[2] * x[2];
}

double powellQuartic(const double* x) {
  const double a = x[0] + 10.0 * x[1];
  const double b = x[2] - x[3];
  const double c = x[1] - 2.0 * x[2];
  const double d = x[0] - x[3];
  return a * a + 5.0 * b * b + c * c * c * c + 10.0 * d * d * d * d;
}

struct ClassicCase {
  const char* name;
  double (*f)(const double*);
  std::vector<double> start;
  std::vector<double> minimum;  // the function is 0 there
  double tolerance;             // the quartic is very flat near its minimum
};

const ClassicCase kClassicCases[] = {
    {"Rosenbrock", rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 1e-3},
    {"helical valley", helicalValley, {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, 1e-3},
    {"Powell quartic", powellQuartic, {3.0, -1.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 0.0}, 0.02},
};

TEST(NelminConvergence, ClassicFunctionsReachTheirMinimum) {
  for (const ClassicCase& c : kClassicCases) {
    SCOPED_TRACE(c.name);
    std::vector<double> step(c.start.size(), 1.0);
    Result r = run(c.f, c.start, step, 1e-14, 10, 5000);
    EXPECT_EQ(r.ifault, 0);
    EXPECT_LT(r.icount, 5000);
    // xmin went through the probe's +d, -d, -d, +d, so equal only to rounding.
    EXPECT_NEAR(r.ynewlo, c.f(r.xmin.data()), 1e-12);
    EXPECT_LT(r.ynewlo, 1e-6);
    for (std::size_t i = 0; i < c.minimum.size(); ++i)
      EXPECT_NEAR(r.xmin[i], c.minimum[i], c.tolerance) << "coordinate " << i;
  }
}

// With the callers' looser reqmin the quartic needs several restarts: the
// same array as start and xmin must not change any of them.
TEST(NelminAliasing, SameArrayForStartAndXminThroughRestarts) {
  const std::vector<double> start = {3.0, -1.0, 0.0, 1.0};
  const std::vector<double> step(4, 1.0);
  Result apart = run(powellQuartic, start, step, 1e-8, 10, 5000);
  Result same = run(powellQuartic, start, step, 1e-8, 10, 5000, true);
  ASSERT_GE(apart.numres, 1) << "the case should exercise a restart";
  EXPECT_EQ(same.xmin, apart.xmin);
  EXPECT_EQ(same.ynewlo, apart.ynewlo);
  EXPECT_EQ(same.icount, apart.icount);
  EXPECT_EQ(same.numres, apart.numres);
  EXPECT_EQ(same.ifault, apart.ifault);
  EXPECT_EQ(same.points, apart.points);
}

// An exception from the objective reaches the caller unchanged, whether it
// is raised while the simplex is built, during the search or in the probe;
// that the work storage is released shows under a leak checker.
TEST(NelminExceptions, ObjectiveExceptionPassesThrough) {
  // Without a throw: evaluations 1-2 build the simplex, 21-22 are the probe.
  Result full = run(square3, {0.0}, {1.0}, 1e-8, 1, 10000);
  ASSERT_EQ(full.icount, 22);
  for (int throwAt : {1, 2, 3, 10, 21, 22}) {
    SCOPED_TRACE(testing::Message() << "throw at evaluation " << throwAt);
    auto f = [throwAt](const double* x) {
      if (static_cast<int>(recorder->points.size()) == throwAt)
        throw std::runtime_error("objective failed");
      return square3(x);
    };
    try {
      run(f, {0.0}, {1.0}, 1e-8, 1, 10000);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "objective failed");
    }
    recorder = nullptr;
  }
}

}  // namespace
