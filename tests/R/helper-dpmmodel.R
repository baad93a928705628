# The 42 positional arguments of R_DPMmodel as a named list, in .Call order,
# built from the stacked data; every other argument has a plain default that
# `...` overrides by name.
dpm_args <- function(y, groupsizes, X = NULL, B = NULL, Zall = NULL, Kpen = NULL, ...) {
  ntot <- length(y)
  absent <- function(M) if (is.null(M)) matrix(0, ntot, 0) else M
  X <- absent(X)
  B <- absent(B)
  Zall <- absent(Zall)
  if (is.null(Kpen)) Kpen <- diag(1, ncol(B))
  zero <- rep(0, ntot)
  a <- list(
    nsubj = length(groupsizes), ntot = ntot, ncomp = 3L, nfixed = ncol(X), nranef = ncol(Zall),
    groupsizes = as.double(groupsizes), y = y, xbeta = zero, zbbar = zero, bgamma = zero, zb = zero,
    X = X, B = B, Zall = Zall, nspline = ncol(B), Kpen = Kpen,
    burnin = 0L, nsave = 5L, thin = 1L, printevery = 1000000L,
    asigma = 1, bsigma = 1, aR = 1, bR = 1, m0 = 0, s0 = 10, rankdef = 0L, atau = 1, btau = 1,
    apsi = 1, bpsi = 1, aomega = 1, bomega = 1, mu0 = 0, s2mu = 10,
    alphastart = 1, alphamode = 1L, aalpha = 1, balpha = 1,
    alphagrid = c(0.5, 1, 2), alphaprior = c(1, 1, 1), sigma2start = 1)
  changes <- list(...)
  stopifnot(all(names(changes) %in% names(a)))
  a[names(changes)] <- changes
  a
}

dpm_call <- function(a) {
  stopifnot(length(a) == 42)
  do.call(.Call, c(list("R_DPMmodel"), unname(a), list(PACKAGE = "tessaron")))
}

# Columns of each block of the draws matrix for the counts in a, as the
# result layout lists them (absent blocks are integer(0)).
dpm_columns <- function(a) {
  p <- a$nfixed; K <- a$nspline; m <- a$nranef; q <- a$nsubj
  sizes <- c(sigma2 = 1, beta = p, Q = p, R = p, gamma = K, tau2 = if (K > 0) 1 else 0,
             b = m * q, theta = m * q, psi = m, mu = m, omega = m,
             occupied = if (m > 0) 1 else 0, alpha = if (m > 0) 1 else 0, labels = if (m > 0) q else 0)
  ends <- cumsum(sizes)
  lapply(setNames(seq_along(sizes), names(sizes)),
         function(i) seq_len(sizes[i]) + ends[i] - sizes[i])
}

# Stacked data of q subjects with n rows each: p covariates, K spline columns
# and m random-effect columns (the first an intercept), drawn from seed.
dpm_data <- function(q, n, p, K, m, seed = 1) {
  set.seed(seed)
  ntot <- q * n
  X <- if (p > 0) matrix(rnorm(ntot * p), ntot, p) else NULL
  B <- if (K > 0) matrix(runif(ntot * K), ntot, K) else NULL
  Zall <- if (m > 0) cbind(1, matrix(rnorm(ntot * (m - 1)), ntot, m - 1)) else NULL
  list(y = rnorm(ntot), groupsizes = rep(n, q), X = X, B = B, Zall = Zall)
}
