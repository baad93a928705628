# The arguments of R_ammDPMEM from simulated additive mixed-model data, and
# the call itself.

# Truncated-line basis 1, t, (t - k1)+, ..., (t - kK)+.
amm_basis <- function(t, knots) cbind(1, t, outer(t, knots, function(t, k) pmax(t - k, 0)))

# Mixed-model form of the basis B: the straight line unpenalized (Wu), the
# slope changes at the knots penalized (Wp). Wp is taken orthogonal to the
# line over the rows of B, so that the fit's alternation between the two
# blocks converges in a few passes; a = Wu betau + Wp gamma stays the
# coefficient vector of B.
amm_blocks <- function(B) {
  I <- diag(ncol(B))
  Wu <- I[, 1:2, drop = FALSE]
  Wp <- I[, -(1:2), drop = FALSE]
  U <- B %*% Wu
  list(Wu = Wu, Wp = Wp - Wu %*% solve(crossprod(U), crossprod(U, B %*% Wp)))
}

amm_truth <- function(t) sin(2 * pi * t)

# nsubj subjects of nobs observations at uniform times on [0, 1]: a smooth trend
# amm_truth(t), p standard-normal covariates with effects 1.5, -1, ..., and a
# random intercept drawn around the cluster means given (equal shares).
amm_data <- function(nsubj = 60, nobs = 8, p = 1, means = c(-2, 2), psi = 0.1, sigma2 = 0.1,
                     knots = seq(0.1, 0.9, length.out = 9), seed = 1) {
  set.seed(seed)
  ntot <- nsubj * nobs
  id <- rep(seq_len(nsubj), each = nobs)
  cluster <- rep_len(seq_along(means), nsubj)
  t <- runif(ntot)
  X <- matrix(rnorm(ntot * p), ntot, p)
  beta <- c(1.5, -1, 0.5)[seq_len(p)]
  b <- means[cluster] + rnorm(nsubj, sd = sqrt(psi))
  y <- amm_truth(t) + drop(X %*% beta) + b[id] + rnorm(ntot, sd = sqrt(sigma2))
  B <- amm_basis(t, knots)
  c(list(y = y, groupsizes = rep(nobs, nsubj), X = X, Zall = matrix(1, ntot, 1), B = B, id = id,
         cluster = cluster, t = t, beta = beta, b = b, knots = knots),
    amm_blocks(B))
}

# Start values spread over the data: N means evenly over the range of y.
amm_args <- function(d, N = 5L, ...) {
  q <- ncol(d$Zall)
  a <- routine_args(
    "tessaron", "R_ammDPMEM", N = N, maxiter = 100L, tolouter = 1e-8, tolinner = 1e-8,
    konvge = 5L, kcount = 500L, groupsizes = d$groupsizes, y = d$y, Wu = d$Wu, Wp = d$Wp, B = d$B,
    X = d$X, Zall = d$Zall, mu = matrix(seq(-3, 3, length.out = N), q, N, byrow = TRUE))
  changes <- list(...)
  stopifnot(all(names(changes) %in% names(a)))
  a[names(changes)] <- changes
  a
}

amm_call <- function(a) routine_call("tessaron", "R_ammDPMEM", a, named = FALSE)

amm_fit <- function(a) routine_call("tessaron", "R_ammDPMEM", a)
