/*
 * Prepares what the sampler's iterations start from and records what they produce. The design
 * cross-products are formed once, and the start state gives every block its dimensions, with all
 * subjects in component 1. DrawsLayout then assigns column positions, from which Draws sizes its
 * matrix and store copies a state into one row.
 */
#include "samplerstate.h"

#include "samplerhelpers.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

void SamplerData::prepare() {
  firstRow.assign(groupsizes.size(), 1);
  // A running sum: group sizes 3, 2, 4 give first rows 1, 4, 6.
  for (size_t i = 1; i < groupsizes.size(); ++i) firstRow[i] = firstRow[i - 1] + groupsizes[i - 1];
  Xt = X.t();
  XtX = Xt * X;
  Bt = B.t();
  BtB = Bt * B;
}

namespace {
// newmat leaves new elements unset, so the fill is needed.
ColumnVector filled(int length, double value) {
  ColumnVector v(length);
  v = value;
  return v;
}
Matrix zeros(int rows, int cols) {
  Matrix M(rows, cols);
  M = 0.0;
  return M;
}
}  // namespace

SamplerState startState(const SamplerData& d, const StartValues& start) {
  SamplerState s;
  s.sigma2 = start.sigma2;
  s.tau2 = 1.0;
  s.alpha = start.alpha;
  s.beta = filled(d.p, 0.0);
  s.Q = filled(d.p, 0.0);
  s.R = filled(d.p, 1.0);
  s.gamma = filled(d.K, 0.0);
  s.b = zeros(d.m, d.q);
  s.theta = zeros(d.m, d.q);
  s.bbar = filled(d.m, 0.0);
  s.psi = filled(d.m, 1.0);
  s.mu = filled(d.m, 0.0);
  s.omega = filled(d.m, 1.0);
  s.Y = zeros(d.m, d.S);
  s.labels = filled(d.q, 1.0);
  s.counts = filled(d.S, 0.0);
  // Must agree with labels, which start at 1 for every subject.
  s.counts(1) = d.q;
  s.V = filled(d.S, 1.0);
  s.pi = filled(d.S, 1.0 / d.S);
  s.grid = seq(1, d.S);
  s.xbeta = start.xbeta;
  s.bgamma = start.bgamma;
  s.zb = start.zb;
  s.zbbar = start.zbbar;
  return s;
}

// Must add up the same blocks as the constructor, in long long so that large dimensions do not
// overflow int. For p = 2, K = 0, m = 1, q = 3 it gives 1 + 6 + 14 = 21.
long long DrawsLayout::columns(int p, int K, int m, int q) {
  long long w = 1;
  if (p > 0) w += 3LL * p;
  if (K > 0) w += K + 1LL;
  if (m > 0) w += 2LL * m * q + 3LL * m + q + 2;
  return w;
}

DrawsLayout::DrawsLayout(int p, int K, int m, int q) {
  int next = 1;
  // Returns the block's first column and moves next past it; with p = 2, beta starts at 2, Q at 4,
  // R at 6.
  auto block = [&next](int size) {
    const int first = next;
    next += size;
    return first;
  };
  sigma2 = block(1);
  if (p > 0) {
    beta = block(p);
    Q = block(p);
    R = block(p);
  }
  if (K > 0) {
    gamma = block(K);
    tau2 = block(1);
  }
  if (m > 0) {
    b = block(m * q);
    theta = block(m * q);
    psi = block(m);
    mu = block(m);
    omega = block(m);
    occupied = block(1);
    alpha = block(1);
    labels = block(q);
  }
  width = next - 1;
}

// values_ takes its width from layout_, so layout_ must stay declared first in the class.
Draws::Draws(const SamplerData& d, int nsave)
    : layout_(d.p, d.K, d.m, d.q), values_(nsave, layout_.width) {}

namespace {
void putBlock(Matrix& M, int row, int first, const ColumnVector& v) {
  for (int j = 1; j <= v.Nrows(); ++j) M(row, first + j - 1) = v(j);
}
// b_ki at offset (k - 1) q + i of its block: row k of the matrix after row k - 1.
void putRowByRow(Matrix& M, int row, int first, const Matrix& A) {
  // With q = 3 and first = 8, A(2, 1) lands in column 11.
  for (int k = 1; k <= A.Nrows(); ++k)
    for (int i = 1; i <= A.Ncols(); ++i) M(row, first + (k - 1) * A.Ncols() + i - 1) = A(k, i);
}
}  // namespace

void Draws::store(int row, const SamplerState& s) {
  const DrawsLayout& L = layout_;
  values_(row, L.sigma2) = s.sigma2;
  // Column 0 marks a switched-off block, which has no columns to write.
  if (L.beta > 0) {
    putBlock(values_, row, L.beta, s.beta);
    putBlock(values_, row, L.Q, s.Q);
    putBlock(values_, row, L.R, s.R);
  }
  if (L.gamma > 0) {
    putBlock(values_, row, L.gamma, s.gamma);
    values_(row, L.tau2) = s.tau2;
  }
  if (L.b > 0) {
    putRowByRow(values_, row, L.b, s.b);
    putRowByRow(values_, row, L.theta, s.theta);
    putBlock(values_, row, L.psi, s.psi);
    putBlock(values_, row, L.mu, s.mu);
    putBlock(values_, row, L.omega, s.omega);
    values_(row, L.occupied) = Rf_nlevels(s.labels);
    values_(row, L.alpha) = s.alpha;
    putBlock(values_, row, L.labels, s.labels);
  }
}
