# The additive mixed-model fit on simulated data: known clusters and the smooth
# trend recovered, the result list and its identities, the spline coefficients
# against Henderson's mixed-model equations solved in R, and the reduction to
# an ordinary random-intercept model checked against nlme.

suppressPackageStartupMessages(library(nlme))

# (beta, betau, gamma) solving Henderson's equations for y - Z m at the
# returned variances: gamma ~ N(0, tau2 I), V_i = Z_i Psi Z_i' + sigma2 I,
# m_i = sum_k pimat(i,k) mu_k.
henderson <- function(d, f) {
  U <- d$B %*% d$Wu
  P <- d$B %*% d$Wp
  Vinv <- matrix(0, length(d$y), length(d$y))
  for (rows in split(seq_along(d$y), d$id)) {
    Z <- d$Zall[rows, , drop = FALSE]
    Vinv[rows, rows] <- solve(Z %*% f$Psi %*% t(Z) + f$sigma2 * diag(length(rows)))
  }
  m <- rowSums(d$Zall * (f$pimat %*% t(f$mu))[d$id, , drop = FALSE])
  C <- cbind(d$X, U, P)
  G <- diag(c(rep(0, ncol(d$X) + ncol(U)), rep(1 / f$tau2, ncol(P))))
  drop(solve(t(C) %*% Vinv %*% C + G, t(C) %*% Vinv %*% (d$y - m)))
}

d <- amm_data(nsubj = 60, nobs = 8, means = c(-2, 2))
a <- amm_args(d)
f <- amm_fit(a)

test_that("two known clusters and the smooth trend are recovered", {
  tab <- table(f$membership, d$cluster)
  expect_identical(dim(tab), c(2L, 2L))                 # two clusters used
  expect_true(all(rowSums(tab > 0) == 1))               # each a single true cluster
  expect_identical(f$K, 2)
  expect_equal(sort(f$mu[1, 1:2]), c(-2, 2), tolerance = 0.1, scale = 1)
  expect_equal(f$beta, d$beta, tolerance = 0.05, scale = 1)
  expect_equal(f$Psi[1, 1], 0.1, tolerance = 0.05, scale = 1)
  expect_equal(f$sigma2, 0.1, tolerance = 0.02, scale = 1)

  grid <- seq(0, 1, length.out = 101)
  deviation <- drop(amm_basis(grid, d$knots) %*% f$a) - amm_truth(grid)
  expect_lt(sqrt(mean(deviation^2)), 0.1)
  expect_lt(max(abs(deviation)), 0.25)
})

test_that("the result list has its 19 tagged elements and their identities", {
  raw <- amm_call(a)
  expect_length(raw, 19)
  expect_identical(names(raw), c("Skalar", "Matrix", rep("Vektor", 7), rep("Matrix", 3),
                                 rep("Skalar", 7)))
  expect_identical(unname(raw), unname(f))                # one call is one fit, repeatable
  n <- a$n; N <- a$N
  expect_identical(dim(f$pimat), c(n, N))
  expect_length(f$pi, N)
  expect_length(f$v, N)
  expect_identical(f$v[N], 1)
  expect_length(f$membership, n)
  expect_length(f$betau, a$nunpen)
  expect_length(f$gamma, a$nbasis - a$nunpen)
  expect_length(f$a, a$nbasis)
  expect_length(f$beta, a$p)
  expect_identical(dim(f$mu), c(1L, N))
  expect_identical(dim(f$b), c(1L, n))
  expect_identical(dim(f$Psi), c(1L, 1L))
  for (s in c("alpha", "sigma2", "tau2", "K", "pl", "loglik", "spline_penalty", "stick_penalty"))
    expect_length(f[[s]], 1)

  expect_equal(f$a, drop(a$Wu %*% f$betau + a$Wp %*% f$gamma), tolerance = 1e-12)
  expect_identical(f$pl, (f$spline_penalty + f$loglik) + f$stick_penalty)
  expect_identical(f$K, as.double(sum(f$pi > 1e-10)))
  expect_equal(rowSums(f$pimat), rep(1, n), tolerance = 1e-12)
  # Highest position among equal largest posteriors.
  expect_identical(f$membership, apply(f$pimat, 1, function(p) as.double(max(which(p == max(p))))))
  # The closed-form spline variance of the last pass and its log density.
  nbasispen <- length(f$gamma)
  expect_equal(f$tau2, sum(f$gamma^2) / nbasispen, tolerance = 1e-13)
  expect_equal(f$spline_penalty, sum(dnorm(f$gamma, 0, sqrt(f$tau2), log = TRUE)), tolerance = 1e-12)
  # The means are centred over all components with the final weights.
  expect_equal(sum(f$pi * f$mu[1, ]), 0, tolerance = 1e-12, scale = 1)
  # The stick fractions give the weights.
  expect_equal(f$pi, pmax(f$v * cumprod(c(1, 1 - f$v[-N])), 1e-323), tolerance = 1e-12)
})

test_that("loglik is the mixture likelihood at the returned parameters", {
  fitted <- drop(d$X %*% f$beta + d$B %*% f$a)
  V <- f$Psi[1, 1] + f$sigma2 * diag(8)
  ll <- sum(sapply(split(seq_along(d$y), d$id), function(rows) {
    log(sum(f$pi * sapply(f$mu[1, ], function(m)
      mvtnorm::dmvnorm(d$y[rows], fitted[rows] + m, V))))
  }))
  expect_equal(f$loglik, ll, tolerance = 1e-10)
})

test_that("at convergence the coefficients solve Henderson's equations", {
  expect_equal(c(f$beta, f$betau, f$gamma), henderson(d, f), tolerance = 1e-6, scale = 1)
})

test_that("with one component the variances and random effects are those of nlme", {
  d1 <- amm_data(nsubj = 40, nobs = 6, means = 0, psi = 0.3, seed = 3)
  f1 <- amm_fit(amm_args(d1, N = 1L, mu = matrix(0, 1, 1), reqmin = 1e-14, kcount = 2000L))
  expect_identical(c(f1$pi, f1$mu, f1$alpha, f1$stick_penalty), c(1, 0, 1, 0))
  residual <- data.frame(r = d1$y - drop(d1$X %*% f1$beta + d1$B %*% f1$a), id = factor(d1$id))
  m <- lme(r ~ 1, random = ~ 1 | id, data = residual, method = "ML",
           control = lmeControl(tolerance = 1e-12))
  expect_equal(unname(fixef(m)), 0, tolerance = 1e-8, scale = 1)  # the line holds the level
  expect_equal(f1$Psi[1, 1], as.numeric(getVarCov(m)), tolerance = 1e-4)
  expect_equal(f1$sigma2, m$sigma^2, tolerance = 1e-4)
  expect_equal(drop(f1$b), ranef(m)[, 1], tolerance = 1e-4)
  expect_equal(f1$loglik, as.numeric(logLik(m)), tolerance = 1e-8)
  expect_equal(c(f1$beta, f1$betau, f1$gamma), henderson(d1, f1), tolerance = 1e-6, scale = 1)
})

test_that("an empty unpenalized block fits like the line carried by the fixed effects", {
  d2 <- amm_data(nsubj = 40, nobs = 6, seed = 2)
  f2 <- amm_fit(amm_args(d2))
  e <- d2
  e$X <- cbind(d2$B %*% d2$Wu, d2$X)
  e$B <- d2$B %*% d2$Wp
  e$Wu <- matrix(0, ncol(e$B), 0)
  e$Wp <- diag(ncol(e$B))
  g <- amm_fit(amm_args(e))
  expect_identical(g$betau, numeric(0))
  expect_equal(g$beta, c(f2$betau, f2$beta), tolerance = 1e-4)
  expect_equal(g$a, f2$gamma, tolerance = 1e-4)  # both converged to 1e-8 in pl
  expect_equal(g$pl, f2$pl, tolerance = 1e-8)
})

test_that("without fixed effects the fit runs and beta stays empty", {
  d0 <- amm_data(nsubj = 40, nobs = 6, p = 0, seed = 4)
  g <- amm_fit(amm_args(d0))
  expect_identical(g$beta, numeric(0))
  expect_identical(g$K, 2)
  expect_true(all(rowSums(table(g$membership, d0$cluster) > 0) == 1))
})

test_that("one pass: means fit to y - X beta - B a, centred over all N, mbar kept in yWork", {
  d3 <- amm_data(nsubj = 30, nobs = 5, seed = 5)
  a3 <- amm_args(d3, mu = matrix(seq(-1, 5, length.out = 5), 1), maxiter = 1L, maxinner = 1L,
                 verbose = 1)
  out <- capture.output(g <- amm_fit(a3))
  rows_of <- split(seq_along(d3$y), d3$id)
  r <- d3$y - drop(d3$X %*% g$beta + d3$B %*% g$a)

  # The mean step of the only pass runs on the set-up precisions (Psi = 1,
  # sigma2 = 1 as passed); the centring then removes mbar from every mean.
  S <- s <- numeric(a3$N)
  for (i in seq_along(rows_of)) {
    rows <- rows_of[[i]]
    Z <- d3$Zall[rows, , drop = FALSE]
    ZV <- t(Z) %*% solve(Z %*% a3$Psi %*% t(Z) + a3$sigma2 * diag(length(rows)))
    S <- S + g$pimat[i, ] * drop(ZV %*% Z)
    s <- s + g$pimat[i, ] * drop(ZV %*% r[rows])
  }
  before <- s / S
  mbar <- sum(g$pi * before)
  expect_gt(abs(mbar), 0.1)
  expect_equal(g$mu[1, ], before - mbar, tolerance = 1e-10)

  # b_i = G_i yWork_i + (1 - G_i Z_i) m_i with yWork_i = r_i - Z_i mbar.
  m <- drop(g$pimat %*% t(g$mu))
  b <- vapply(seq_along(rows_of), function(i) {
    rows <- rows_of[[i]]
    Z <- d3$Zall[rows, , drop = FALSE]
    G <- g$Psi %*% t(Z) %*% solve(Z %*% g$Psi %*% t(Z) + g$sigma2 * diag(length(rows)))
    drop(G %*% (r[rows] - Z %*% mbar) + (1 - G %*% Z) * m[i])
  }, 0)
  expect_equal(drop(g$b), b, tolerance = 1e-10)

  # The pass's objective: the spline penalty plus the expected log density
  # of the working responses at the new variances.
  Q <- g$spline_penalty
  for (i in seq_along(rows_of)) {
    rows <- rows_of[[i]]
    Z <- d3$Zall[rows, , drop = FALSE]
    V <- Z %*% g$Psi %*% t(Z) + g$sigma2 * diag(length(rows))
    for (k in seq_len(a3$N))
      Q <- Q + g$pimat[i, k] * mvtnorm::dmvnorm(r[rows] - drop(Z %*% (mbar + g$mu[, k])),
                                                 sigma = V, log = TRUE)
  }
  printed <- as.numeric(sub("    Q(psi) = ", "", grep("Q(psi)", out, fixed = TRUE, value = TRUE),
                            fixed = TRUE))
  expect_equal(printed, Q, tolerance = 1e-6, scale = 1)
})
