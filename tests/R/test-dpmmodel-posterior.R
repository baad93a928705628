# Simulated data with known fixed effects, error variance and clusters: the
# stored draws must concentrate near the truth.

# Fraction of stored draws in which subjects i and j share a label.
co_clustering <- function(labels) {
  q <- ncol(labels)
  co <- matrix(0, q, q)
  for (r in seq_len(nrow(labels))) co <- co + outer(labels[r, ], labels[r, ], "==")
  co / nrow(labels)
}

test_that("fixed effects, error variance and two clusters of random intercepts are recovered", {
  set.seed(7)
  q <- 40; n <- 6; ntot <- q * n
  truth <- rep(1:2, each = q / 2)
  X <- matrix(rnorm(ntot * 2), ntot)
  beta <- c(1.5, -2)
  b <- c(-3, 3)[truth] + rnorm(q, 0, 0.3)
  y <- drop(X %*% beta) + rep(b, each = n) + rnorm(ntot, 0, 0.5)
  a <- dpm_args(y, rep(n, q), X = X, Zall = matrix(1, ntot, 1), ncomp = 10L,
                burnin = 1000L, nsave = 1000L, alphamode = 2L, s2mu = 100, apsi = 2, bpsi = 0.1)
  set.seed(1)
  draws <- dpm_call(a)
  cols <- dpm_columns(a)

  expect_equal(colMeans(draws[, cols$beta]), beta, tolerance = 0.1, scale = 1)
  expect_equal(mean(draws[, cols$sigma2]), 0.25, tolerance = 0.07, scale = 1)
  co <- co_clustering(draws[, cols$labels])
  same <- outer(truth, truth, "==")
  expect_gt(min(co[same]), 0.9)
  expect_lt(max(co[!same]), 0.05)
  expect_gt(mean(draws[, cols$occupied] == 2), 0.8)
})

test_that("with many random effects, subjects far from every atom still find their cluster", {
  # Forty effects per subject at +-8: in the first iteration every subject lies
  # so far from every atom that all its products of densities underflow (log
  # weights near -800); weights formed on the log scale still send it to the
  # nearest atom, and no label ever mixes the two clusters.
  set.seed(8)
  q <- 16; m <- 40
  truth <- rep(1:2, each = q / 2)
  b <- sapply(truth, function(t) c(-8, 8)[t] + rnorm(m, 0, 0.2))
  Zall <- do.call(rbind, replicate(q, diag(m), simplify = FALSE))
  y <- c(b) + rnorm(q * m, 0, 0.3)
  a <- dpm_args(y, rep(m, q), Zall = Zall, ncomp = 5L, burnin = 40L, nsave = 40L,
                apsi = 1000, bpsi = 250, s2mu = 100)
  set.seed(1)
  draws <- dpm_call(a)
  cols <- dpm_columns(a)
  co <- co_clustering(draws[, cols$labels])
  expect_lt(max(co[!outer(truth, truth, "==")]), 0.05)
})
