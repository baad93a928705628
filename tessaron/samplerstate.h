// The DP mixture sampler's inputs, its state and the matrix of stored draws.
//
// Model (q subjects, subject i owning n_i consecutive rows of the stacked data):
//   y = X beta + B gamma + Z b + e,  e ~ N(0, sigma2 I),  1/sigma2 ~ Gamma(asigma, rate bsigma)
//   beta_j ~ N(Q_j, R_j),  R_j ~ IG(aR, bR),  Q_j ~ N(m0, s0)
//   gamma ~ N(0, tau2 Kpen^-),  tau2 ~ IG(atau, btau)
//   b_i ~ N(Y_{c_i}, diag(psi)),  psi_k ~ IG(apsi, bpsi)
//   Y_j ~ N(mu, diag(omega)),  mu_k ~ N(mu0, s2mu),  omega_k ~ IG(aomega, bomega)
//   P(c_i = j) = pi_j, truncated stick-breaking with V_j ~ Beta(1, alpha), V_S = 1.
// IG(a, b) is the law of 1/G, G ~ Gamma(a, rate b). A block with dimension 0
// (p, K or m) is switched off.
#pragma once

#include <vector>

#include <newmat/newmat.h>

struct SamplerData {
  int q = 0;     // subjects
  int ntot = 0;  // observations (stacked rows)
  int S = 1;     // mixture components, the truncation level
  int p = 0;     // fixed effects
  int K = 0;     // spline coefficients
  int m = 0;     // random effects per subject
  std::vector<int> groupsizes;  // n_i
  std::vector<int> firstRow;    // 1-based first stacked row of each subject
  NEWMAT::ColumnVector y;
  NEWMAT::Matrix X, B, Zall, Kpen;
  // Formed once per call by prepare(): the designs do not change.
  NEWMAT::Matrix Xt, XtX, Bt, BtB;

  void prepare();
};

enum AlphaMode { kAlphaFixed = 1, kAlphaGamma = 2, kAlphaGrid = 3 };  // any other: fixed

struct SamplerPriors {
  double asigma = 0, bsigma = 0;
  double aR = 0, bR = 0, m0 = 0, s0 = 0;
  int rankdef = 0;
  double atau = 0, btau = 0;
  double apsi = 0, bpsi = 0, aomega = 0, bomega = 0, mu0 = 0, s2mu = 0;
  int alphamode = kAlphaFixed;
  double aalpha = 0, balpha = 0;
  NEWMAT::ColumnVector alphagrid, alphaprior;
};

struct RunControl {
  int burnin = 0;
  int nsave = 0;
  int thin = 1;
  int printevery = 1;
};

struct StartValues {
  double sigma2 = 1, alpha = 1;
  NEWMAT::ColumnVector xbeta, zbbar, bgamma, zb;  // predictors X beta, Z bbar, B gamma, Z b
};

struct SamplerInput {
  SamplerData data;
  SamplerPriors priors;
  RunControl control;
  StartValues start;
};

struct SamplerState {
  double sigma2 = 1, tau2 = 1, alpha = 1;
  NEWMAT::ColumnVector beta, Q, R;  // p
  NEWMAT::ColumnVector gamma;       // K
  NEWMAT::Matrix b, theta;          // m x q; column i of theta is the atom of subject i
  NEWMAT::ColumnVector bbar;        // m, the mean random effect while K > 0
  NEWMAT::ColumnVector psi, mu, omega;  // m
  NEWMAT::Matrix Y;                 // m x S atoms
  NEWMAT::ColumnVector labels;      // q, values 1 ... S
  NEWMAT::ColumnVector counts;      // S, subjects per component
  NEWMAT::ColumnVector V, pi;       // S, stick fractions and weights
  NEWMAT::ColumnVector grid;        // (1, ..., S)
  NEWMAT::ColumnVector xbeta, bgamma, zb, zbbar;  // ntot
};

SamplerState startState(const SamplerData& data, const StartValues& start);

// First column (1-based) of each block of the draws matrix, 0 where the block
// is absent; blocks follow one another in this order.
struct DrawsLayout {
  DrawsLayout(int p, int K, int m, int q);
  // Width without building a layout, for checks before anything is allocated.
  static long long columns(int p, int K, int m, int q);

  int sigma2 = 0, beta = 0, Q = 0, R = 0, gamma = 0, tau2 = 0;
  int b = 0, theta = 0, psi = 0, mu = 0, omega = 0, occupied = 0, alpha = 0, labels = 0;
  int width = 0;
};

// One row per stored iteration, written once, in order.
class Draws {
 public:
  Draws(const SamplerData& data, int nsave);
  void store(int row, const SamplerState& state);  // row is 1-based
  const NEWMAT::Matrix& matrix() const { return values_; }
  const DrawsLayout& layout() const { return layout_; }

 private:
  DrawsLayout layout_;
  NEWMAT::Matrix values_;
};
