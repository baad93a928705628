// The label draw of the mixture step and the layout of the stored draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "embedded_r.h"
#include "gibbssteps.h"
#include "rapi.h"
#include "samplerhelpers.h"
#include "samplerstate.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace {

// Checks label draws by replaying R's generator, then checks where each block of a stored draw
// lands. One label test compares drawLabel with a cumulative walk over plain density products, the
// other uses inputs where those products all become zero and only a calculation that survives
// underflow can find the right atom. The layout tests need no R session: they compare column
// offsets with a table and read one stored row back through the same offsets.
ColumnVector filled(int n, double value) {
  ColumnVector v(n);
  v = value;
  return v;
}

// Label drawn from the seed; R's first uniform from the same seed is *u.
double labelFromSeed(int seed, const ColumnVector& bi, const Matrix& Y, const ColumnVector& psi,
                     const ColumnVector& pi, double* u) {
  // GetRNGstate loads the state that set.seed stored, and PutRNGstate hands it back after the
  // draw. Seeding again further down rewinds the stream, so runif(1) returns the number the draw
  // began with.
  evalR(("set.seed(" + std::to_string(seed) + ")").c_str());
  GetRNGstate();
  const double label = drawLabel(bi, Y, psi, pi, seq(1, Y.Ncols()));
  PutRNGstate();
  *u = REAL(evalR(("set.seed(" + std::to_string(seed) + "); runif(1)").c_str()))[0];
  return label;
}

// pi_j prod_k N(b_k; Y_kj, psi_k), the weights straight from the model.
ColumnVector plainWeights(const ColumnVector& bi, const Matrix& Y, const ColumnVector& psi,
                          const ColumnVector& pi) {
  // The product starts from the prior weight. psi holds variances while Rf_dnorm4 takes a standard
  // deviation, hence the square root, and the final 0 asks for the density and not its log.
  ColumnVector w = pi;
  for (int k = 1; k <= Y.Nrows(); ++k)
    for (int j = 1; j <= Y.Ncols(); ++j) w(j) *= Rf_dnorm4(bi(k), Y(k, j), std::sqrt(psi(k)), 0);
  return w;
}

class LabelDraw : public ::testing::Test {
 protected:
  void SetUp() override { ensureEmbeddedR(); }
};

TEST_F(LabelDraw, AgreesWithThePlainProductWhereItDoesNotUnderflow) {
  Matrix Y(2, 3);
  Y << 0.0 << 1.0 << -1.0 << 0.5 << 0.0 << 2.0;
  ColumnVector bi(2), psi(2), pi(3);
  bi << 0.4 << 0.8;
  psi << 1.0 << 2.0;
  pi << 0.5 << 0.3 << 0.2;
  const ColumnVector w = plainWeights(bi, Y, psi, pi);
  for (int seed = 1; seed <= 12; ++seed) {
    double u = 0;
    const double label = labelFromSeed(seed, bi, Y, psi, pi, &u);
    // The weights are divided by their sum because the walk compares u with cumulative
    // probabilities.
    EXPECT_EQ(label, walkCumulative(w / w.Sum(), u)) << "seed " << seed;
  }
}

// Atom 2 must win in both cases. In the first it is 400 away, against 600 and 1600. In the second,
// atom 1 is only 0.1 further off per effect, but over 60 effects the log densities differ by 60 *
// (6.1^2 - 6.0^2) / 2 = 36.3, far more than the log 3 that the larger prior weight of atom 1 gives
// back.
TEST_F(LabelDraw, FarSubjectGoesToTheNearestAtomWhenEveryPlainWeightUnderflows) {
  const struct {
    int m;
    double b, atom1, atom2, atom3;
  } cases[] = {
      {1, 600.0, 0.0, 1000.0, -1000.0},  // one effect, far from every atom
      {60, 0.0, 6.1, 6.0, -7.0},         // many effects, each only a few sd away
  };
  for (const auto& c : cases) {
    Matrix Y(c.m, 3);
    for (int k = 1; k <= c.m; ++k) {
      Y(k, 1) = c.atom1;
      Y(k, 2) = c.atom2;
      Y(k, 3) = c.atom3;
    }
    const ColumnVector bi = filled(c.m, c.b), psi = filled(c.m, 1.0);
    ColumnVector pi(3);
    pi << 0.6 << 0.2 << 0.2;
    const ColumnVector w = plainWeights(bi, Y, psi, pi);
    // Without this check a case that did not underflow could pass and prove nothing.
    ASSERT_EQ(w.MaximumAbsoluteValue(), 0.0) << "m = " << c.m << ": the case must underflow";
    for (int seed = 1; seed <= 5; ++seed) {
      double u = 0;
      EXPECT_EQ(labelFromSeed(seed, bi, Y, psi, pi, &u), 2.0) << "m = " << c.m;
    }
  }
}

TEST(DrawsLayout, BlocksFollowOneAnotherWherePresent) {
  // q = 4 subjects; p = 2, K = 3, m = 2 where on.
  const struct {
    int p, K, m;
    // These are 1-based first columns, and 0 marks a block that is absent. In the last row b
    // starts at 12 and takes m * q = 8 columns, so theta starts at 20. The four labels start at 36
    // and end at 39, which is the width.
    int beta, Q, R, gamma, tau2, b, theta, psi, mu, omega, occupied, alpha, labels, width;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {2, 0, 0, 2, 4, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},
      {0, 3, 0, 0, 0, 0, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 5},
      {0, 0, 2, 0, 0, 0, 0, 0, 2, 10, 18, 20, 22, 24, 25, 26, 29},
      {2, 3, 0, 2, 4, 6, 8, 11, 0, 0, 0, 0, 0, 0, 0, 0, 11},
      {2, 0, 2, 2, 4, 6, 0, 0, 8, 16, 24, 26, 28, 30, 31, 32, 35},
      {0, 3, 2, 0, 0, 0, 2, 5, 6, 14, 22, 24, 26, 28, 29, 30, 33},
      {2, 3, 2, 2, 4, 6, 8, 11, 12, 20, 28, 30, 32, 34, 35, 36, 39},
  };
  for (const auto& c : cases) {
    const DrawsLayout L(c.p, c.K, c.m, 4);
    SCOPED_TRACE("p = " + std::to_string(c.p) + ", K = " + std::to_string(c.K) +
                 ", m = " + std::to_string(c.m));
    EXPECT_EQ(L.sigma2, 1);
    EXPECT_EQ(L.beta, c.beta);
    EXPECT_EQ(L.Q, c.Q);
    EXPECT_EQ(L.R, c.R);
    EXPECT_EQ(L.gamma, c.gamma);
    EXPECT_EQ(L.tau2, c.tau2);
    EXPECT_EQ(L.b, c.b);
    EXPECT_EQ(L.theta, c.theta);
    EXPECT_EQ(L.psi, c.psi);
    EXPECT_EQ(L.mu, c.mu);
    EXPECT_EQ(L.omega, c.omega);
    EXPECT_EQ(L.occupied, c.occupied);
    EXPECT_EQ(L.alpha, c.alpha);
    EXPECT_EQ(L.labels, c.labels);
    EXPECT_EQ(L.width, c.width);
    // The static count must agree with the width of a constructed layout.
    EXPECT_EQ(DrawsLayout::columns(c.p, c.K, c.m, 4), c.width);
  }
}

TEST(Draws, RandomEffectsAreStoredRowByRow) {
  SamplerData d;
  d.q = 3;
  d.m = 2;
  d.S = 4;
  StartValues start;
  SamplerState s = startState(d, start);
  // Each value spells out its own indices, so b(2, 1) is 21 and a transposed store would show.
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 3; ++i) s.b(k, i) = 10 * k + i;
  // Two distinct labels among three subjects give the occupied count of 2 expected below.
  s.labels << 2 << 4 << 2;
  Draws draws(d, 2);
  // Storing into the second of two rows also checks that the row index is used.
  draws.store(2, s);
  const Matrix& M = draws.matrix();
  const DrawsLayout& L = draws.layout();
  for (int k = 1; k <= 2; ++k)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(M(2, L.b + (k - 1) * 3 + i - 1), 10 * k + i);
  EXPECT_EQ(M(2, L.occupied), 2.0);
  EXPECT_EQ(M(2, L.labels + 1), 4.0);
}

}  // namespace
