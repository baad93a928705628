#include "gibbssteps.h"

#include <cmath>
#include <vector>

#include "numerics.h"
#include "rapi.h"
#include "samplerhelpers.h"
#include "stepmarker.h"

using NEWMAT::ColumnVector;
using NEWMAT::DiagonalMatrix;
using NEWMAT::Matrix;

namespace {

// Stick remainders 1 - V_j are floored here before their logarithm, as in the
// EM fits: a V_j of exactly 1 would otherwise make alpha = 0 absorbing.
constexpr double kRemainderFloor = 1e-323;

// The inverse of diag(v): 1 / v_k on the diagonal.
Matrix inverseDiagonal(const ColumnVector& v) {
  DiagonalMatrix D(v.Nrows());
  for (int k = 1; k <= v.Nrows(); ++k) D(k) = v(k);
  return D.i();
}

// Subject i's rows (1-based i) of a stacked matrix or vector.
Matrix subjectRows(const SamplerData& d, const Matrix& M, int i) {
  const int first = d.firstRow[i - 1];
  return M.Rows(first, first + d.groupsizes[i - 1] - 1);
}

// 1 / G with G ~ Gamma(shape, rate): R's generator takes a scale.
double inverseGammaDraw(double shape, double rate) { return 1.0 / Rf_rgamma(shape, 1.0 / rate); }

// E1: base measure (mu, omega) from the q subject atoms, then psi.
void baseMeasureStep(const SamplerData& d, const SamplerPriors& pr, SamplerState& s) {
  for (int k = 1; k <= d.m; ++k) {
    double spread = 0.0, total = 0.0, resid = 0.0;
    for (int i = 1; i <= d.q; ++i) {
      const double t = s.theta(k, i) - s.mu(k);
      spread += t * t;
    }
    s.omega(k) = inverseGammaDraw(pr.aomega + 0.5 * d.q, 0.5 * spread + pr.bomega);
    for (int i = 1; i <= d.q; ++i) total += s.theta(k, i);
    const double v = 1.0 / (d.q / s.omega(k) + 1.0 / pr.s2mu);
    s.mu(k) = Rf_rnorm(v * (total / s.omega(k) + pr.mu0 / pr.s2mu), std::sqrt(v));
    for (int i = 1; i <= d.q; ++i) {
      const double r = s.b(k, i) - s.theta(k, i);
      resid += r * r;
    }
    s.psi(k) = inverseGammaDraw(pr.apsi + 0.5 * d.q, 0.5 * resid + pr.bpsi);
  }
}

// E2: atoms given the previous labels; an empty component draws from the base measure.
void atomStep(const SamplerData& d, SamplerState& s) {
  for (int j = 1; j <= d.S; ++j) {
    const double nj = s.counts(j);
    if (nj == 0.0) {
      for (int k = 1; k <= d.m; ++k) s.Y(k, j) = Rf_rnorm(s.mu(k), std::sqrt(s.omega(k)));
      continue;
    }
    const Matrix W = clusterspecific(s.b, s.labels, j);
    for (int k = 1; k <= d.m; ++k) {
      double wk = 0.0;
      for (int c = 1; c <= W.Ncols(); ++c) wk += W(k, c);
      const double v = 1.0 / (nj / s.psi(k) + 1.0 / s.omega(k));
      s.Y(k, j) = Rf_rnorm(v * (wk / s.psi(k) + s.mu(k) / s.omega(k)), std::sqrt(v));
    }
  }
}

// E3 and E4: labels from the previous weights, then the counts.
void labelStep(const SamplerData& d, SamplerState& s) {
  for (int i = 1; i <= d.q; ++i) s.labels(i) = drawLabel(s.b.Column(i), s.Y, s.psi, s.pi, s.grid);
  for (int j = 1; j <= d.S; ++j) {
    int count = 0;
    for (int i = 1; i <= d.q; ++i)
      if (s.labels(i) == static_cast<double>(j)) ++count;
    s.counts(j) = count;
  }
}

// E5 and E6: sticks given the previous alpha, then the weights.
void stickStep(const SamplerData& d, SamplerState& s) {
  std::vector<double> after(d.S + 1, 0.0);  // after[j] = n_{j+1} + ... + n_S, exact in doubles
  for (int j = d.S - 1; j >= 1; --j) after[j] = after[j + 1] + s.counts(j + 1);
  for (int j = 1; j <= d.S - 1; ++j) s.V(j) = Rf_rbeta(1.0 + s.counts(j), s.alpha + after[j]);
  // A running product of the remainders, in the same order as forming it anew for each j.
  double remainder = 1.0;
  for (int j = 1; j <= d.S; ++j) {
    s.pi(j) = j == 1 ? s.V(1) : remainder * s.V(j);
    remainder *= 1.0 - s.V(j);
  }
}

// E7: alpha by its mode; modes other than 2 and 3 keep it.
void concentrationStep(const SamplerData& d, const SamplerPriors& pr, SamplerState& s) {
  if (pr.alphamode != kAlphaGamma && pr.alphamode != kAlphaGrid) return;
  ColumnVector remainders(d.S - 1);
  for (int j = 1; j <= d.S - 1; ++j) {
    const double r = 1.0 - s.V(j);
    remainders(j) = r < kRemainderFloor ? kRemainderFloor : r;
  }
  const double L = logVector(remainders).Sum();
  if (pr.alphamode == kAlphaGamma) {
    s.alpha = Rf_rgamma(d.S + pr.aalpha - 1.0, 1.0 / (pr.balpha - L));
    return;
  }
  // Log posterior weights of the grid values, shifted by their maximum before exp.
  const ColumnVector logw = (d.S - 1) * logVector(pr.alphagrid) + (pr.alphagrid - 1.0) * L +
                            logVector(pr.alphaprior);
  s.alpha = sample(pr.alphagrid, weightsFromLogs(logw));
}

// E8: each subject takes the atom of its new label.
void subjectAtomStep(const SamplerData& d, SamplerState& s) {
  for (int i = 1; i <= d.q; ++i) s.theta.Column(i) = s.Y.Column(static_cast<int>(s.labels(i)));
}

}  // namespace

void splineStep(const SamplerData& d, const SamplerPriors& pr, SamplerState& s) {
  const StepMarker marker("the sampler's spline step");
  const ColumnVector e = d.y - s.xbeta - s.zb;
  const Matrix C = (d.BtB / s.sigma2 + d.Kpen / s.tau2).i();
  const Matrix mean = C * (d.Bt * e) / s.sigma2;
  s.gamma = rmvnorm(mean, C);
  s.bgamma = d.B * s.gamma;
  const double quad = (s.gamma.t() * d.Kpen * s.gamma).AsScalar();
  s.tau2 = inverseGammaDraw(0.5 * (d.K - pr.rankdef) + pr.atau, 0.5 * quad + pr.btau);
}

void fixedEffectsStep(const SamplerData& d, const SamplerPriors& pr, SamplerState& s) {
  const StepMarker marker("the sampler's fixed-effects step");
  const ColumnVector e = d.y - s.bgamma - s.zb;
  const Matrix D = inverseDiagonal(s.R);
  const Matrix C = (D + d.XtX / s.sigma2).i();
  const Matrix mean = C * (D * s.Q + d.Xt * e / s.sigma2);
  s.beta = rmvnorm(mean, C);
  s.xbeta = d.X * s.beta;
  for (int j = 1; j <= d.p; ++j) {
    const double dev = s.beta(j) - s.Q(j);
    s.R(j) = inverseGammaDraw(pr.aR + 0.5, 0.5 * dev * dev + pr.bR);
    const double v = 1.0 / (1.0 / s.R(j) + 1.0 / pr.s0);
    s.Q(j) = Rf_rnorm(v * (s.beta(j) / s.R(j) + pr.m0 / pr.s0), std::sqrt(v));
  }
}

void randomEffectsStep(const SamplerData& d, SamplerState& s) {
  const ColumnVector e = d.y - s.xbeta - s.bgamma;
  const Matrix P = inverseDiagonal(s.psi);
  for (int i = 1; i <= d.q; ++i) {
    const StepMarker marker("the sampler's random-effects step for subject", i);
    const Matrix Zi = subjectRows(d, d.Zall, i);
    const Matrix ei = subjectRows(d, e, i);
    const Matrix C = (P + Zi.t() * Zi / s.sigma2).i();
    const Matrix mean = C * (P * s.theta.Column(i) + Zi.t() * ei / s.sigma2);
    s.b.Column(i) = rmvnorm(mean, C);
  }
  if (d.K > 0) {
    // With a spline block the mean random effect moves into its own predictor.
    for (int k = 1; k <= d.m; ++k) {
      double total = 0.0;
      for (int i = 1; i <= d.q; ++i) total += s.b(k, i);
      s.bbar(k) = total / d.q;
      for (int i = 1; i <= d.q; ++i) s.b(k, i) -= s.bbar(k);
    }
    s.zbbar = d.Zall * s.bbar;
  }
  for (int i = 1; i <= d.q; ++i) {
    const int first = d.firstRow[i - 1];
    s.zb.Rows(first, first + d.groupsizes[i - 1] - 1) = subjectRows(d, d.Zall, i) * s.b.Column(i);
  }
}

double residualPrecision(const SamplerData& d, const SamplerPriors& pr, const SamplerState& s) {
  const ColumnVector r = d.y - s.xbeta - s.bgamma - s.zbbar - s.zb;
  return Rf_rgamma(0.5 * d.ntot + pr.asigma, 1.0 / (0.5 * r.SumSquare() + pr.bsigma));
}

double drawLabel(const ColumnVector& bi, const Matrix& Y, const ColumnVector& psi,
                 const ColumnVector& pi, const ColumnVector& grid) {
  const int S = Y.Ncols();
  ColumnVector logw = logVector(pi);
  for (int k = 1; k <= Y.Nrows(); ++k) {
    const double sd = std::sqrt(psi(k));
    for (int j = 1; j <= S; ++j) logw(j) += Rf_dnorm4(bi(k), Y(k, j), sd, 1);
  }
  return sample(grid, weightsFromLogs(logw));
}

void mixtureStep(const SamplerData& d, const SamplerPriors& pr, SamplerState& s) {
  baseMeasureStep(d, pr, s);
  atomStep(d, s);
  labelStep(d, s);
  stickStep(d, s);
  concentrationStep(d, pr, s);
  subjectAtomStep(d, s);
}

void gibbsIteration(const SamplerData& d, const SamplerPriors& pr, SamplerState& s) {
  if (d.K > 0) splineStep(d, pr, s);
  if (d.p > 0) fixedEffectsStep(d, pr, s);
  if (d.m > 0) randomEffectsStep(d, s);
  const double rho = residualPrecision(d, pr, s);
  if (d.m > 0) mixtureStep(d, pr, s);
  s.sigma2 = 1.0 / rho;
}
