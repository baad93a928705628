# Wembric's fusion-penalised fit R_lmmLASSO: its list, its console, merging
# and cutting of components, known clusters and the reduction to nlme.

# Three clusters of eight subjects in a random intercept, started from six
# means; lambda = 0.3 fuses them back to three.
d3 <- wfus_simulate(matrix(c(-3, 0, 3), 1), c(8, 8, 8), seed = 3)
mu6 <- matrix(c(-3.5, -2.5, -0.3, 0.3, 2.6, 3.4), 1)
known_args <- wfus_args(d3, mu6, lambda = 0.3, maxiter = 200L)
known <- wfus_run(known_args)
kf <- known$fit

test_that("the list has 18 tagged elements whose shapes follow the final K", {
  raw <- known$raw
  expect_length(raw, 18)
  expect_identical(names(raw), wfus_lasso_tags)
  for (k in seq_along(raw)) {
    switch(wfus_lasso_tags[k],
           Skalar = expect_length(raw[[k]], 1),
           Matrix = expect_length(dim(raw[[k]]), 2),
           Vektor = expect_null(attributes(raw[[k]])))
  }
  n <- length(d3$groupsizes); K <- kf$K; t <- ncol(kf$history)
  expect_identical(kf$lambda, 0.3)
  expect_identical(dim(kf$pimat), c(n, as.integer(K)))
  expect_length(kf$pi, K)
  expect_identical(dim(kf$mu), c(1L, as.integer(K)))
  expect_identical(dim(kf$history), c(n, t))
  expect_identical(kf$membership, kf$history[, t])
  expect_true(all(kf$membership %in% seq_len(K)))
  expect_identical(dim(kf$b), c(1L, n))
  expect_length(kf$beta, 2)
  expect_false(is.na(kf$squared_error))
})

test_that("the estimates fit together as the model says", {
  n <- length(d3$groupsizes)
  expect_equal(rowSums(kf$pimat), rep(1, n), tolerance = 1e-12)
  expect_equal(kf$pi, colSums(kf$pimat) / n, tolerance = 1e-14)
  expect_identical(kf$membership, as.numeric(max.col(kf$pimat, ties.method = "last")))
  expect_equal(kf$L %*% t(kf$L), kf$Psi, tolerance = 1e-14)
  expect_true(all(kf$L[upper.tri(kf$L)] == 0))
  # The centring leaves the weighted mean of the means at 0.
  expect_lt(abs(sum(kf$mu * kf$pi)), 1e-12)
  expect_equal(kf$penalty, 0.3 * sqrt(1 * kf$K) * wfus_fusion(kf$mu), tolerance = 1e-12)
  expect_identical(kf$pl, kf$loglik - kf$penalty)
  expect_equal(kf$loglik, wfus_loglik(d3, kf), tolerance = 1e-10)
  expect_equal(kf$b, matrix(wfus_predict(d3, kf), 1), tolerance = 1e-10)
  s <- wfus_scores(d3, kf)
  expect_equal(c(kf$squared_error, kf$log_score, kf$crps), unname(s), tolerance = 1e-10)
})

test_that("the fusion recovers three known clusters from six start means", {
  expect_identical(kf$K, 3)
  tab <- table(kf$membership, d3$cluster)
  expect_identical(dim(tab), c(3L, 3L))
  expect_true(all(rowSums(tab > 0) == 1) && all(colSums(tab > 0) == 1))
  # The clusters lie 3 apart; the centring moves only their common level.
  expect_equal(diff(sort(drop(kf$mu))), c(3, 3), tolerance = 0.1)
})

test_that("the console shows every iteration in its fixed form", {
  parsed <- wfus_parse(known$text)
  expect_identical(parsed$problems, character(0))
  expect_equal(parsed$iterations, ncol(kf$history))
  # Each merge prints the pairs of the N that the previous cut left.
  counts <- wfus_values(known$text, "      estimated number of clusters:  ")
  before <- c(6, head(counts, -1))
  for (t in seq_along(before)) expect_identical(parsed$pairs[[t]], wfus_pairs(before[t]))
  lines <- wfus_lines(known$text)
  expect_identical(lines[2:16], wfus_distance_lines(mu6))
  # Iteration 1's E-step runs with the start values.
  e <- with(known_args, wfus_estep(d3, beta, mumat, pi, Psi, sigma2))
  expect_identical(lines[17], sprintf("   Q(pi) = %f", e$Qpi))
  # The last Q(gamma) is -Qvarpar at the final values, the penalty included.
  gam <- wfus_values(known$text, "   Q(gamma) = ")
  expect_equal(tail(gam, 1), wfus_expected_logdensity(d3, kf) - kf$penalty, tolerance = 1e-6)
  plls <- wfus_values(known$text, "      penalized loglikelihood:  ")
  ascents <- wfus_values(known$text, "      ascent of penalized loglikelihood:  ")
  expect_equal(ascents[-1], diff(plls), tolerance = 2e-6)
  expect_equal(ascents[1], plls[1] + 1e8, tolerance = 1e-6)
  last <- tail(lines, 5)
  expect_identical(last[c(1:3, 5)],
                   wfus_summary_lines(kf$pl, kf$loglik, kf$penalty, 0, kf$K)[c(1:3, 5)])
})

test_that("two means closer than 0.01 / sqrt(q N) merge in the iteration that sees them", {
  cases <- list(
    list(gap = 0, K = 3), list(gap = 0.0049, K = 3), list(gap = 0.0051, K = 4))
  for (case in cases) {
    mu <- matrix(c(-3, 0, case$gap, 3), 1)
    a <- wfus_args(d3, mu, pi = c(0.2, 0.3, 0.25, 0.25), lambda = 0.3, maxiter = 1L)
    r <- wfus_run(a)
    lines <- wfus_lines(r$text)
    expect_identical(lines[2:7], wfus_distance_lines(mu), info = case$gap)
    expect_identical(r$fit$K, case$K, info = case$gap)
    expect_identical(lines[length(lines)], sprintf("      estimated number of clusters:  %d", case$K))
    if (case$K == 3) {
      # Component 3's weight went to component 2, which now leads; the
      # emptied one was cut before the E-step.
      e <- wfus_estep(d3, a$beta, mu[, c(2, 4, 1), drop = FALSE], c(0.55, 0.25, 0.2), a$Psi, a$sigma2)
      expect_identical(lines[8], sprintf("   Q(pi) = %f", e$Qpi))
    }
  }
})

test_that("lambda = 0 prints no distances, solves the means and cuts zero start weights", {
  a <- wfus_args(d3, matrix(c(-3, 9, 0, 3, -9), 1), pi = c(0.3, 0, 0.4, 0.3, 0), lambda = 0,
                 maxiter = 40L)
  r <- wfus_run(a)
  parsed <- wfus_parse(r$text)
  expect_identical(parsed$problems, character(0))
  expect_true(all(lengths(parsed$pairs) == 0))
  counts <- wfus_values(r$text, "      estimated number of clusters:  ")
  expect_identical(counts[1], 3)
  expect_true(all(wfus_values(r$text, "      penalty:  ") == 0))
  expect_identical(r$fit$penalty, 0)
  expect_identical(r$fit$pl, r$fit$loglik)
  # Iteration 1 ran its E-step on the three kept means, by decreasing weight.
  e <- wfus_estep(d3, a$beta, a$mu[, c(3, 1, 4), drop = FALSE], c(0.4, 0.3, 0.3), a$Psi, a$sigma2)
  expect_identical(wfus_lines(r$text)[2], sprintf("   Q(pi) = %f", e$Qpi))
  tab <- table(r$fit$membership, d3$cluster)
  expect_true(all(rowSums(tab > 0) == 1) && all(colSums(tab > 0) == 1))
})

test_that("a negative lambda merges nothing and still searches the means", {
  neg <- wfus_run(wfus_args(d3, mu6, lambda = -0.1, maxiter = 2L))
  expect_false(grepl("euklid", neg$text, fixed = TRUE))
  expect_identical(wfus_parse(neg$text)$problems, character(0))
  expect_lte(neg$fit$penalty, 0)
  expect_gte(neg$fit$pl, neg$fit$loglik)
  expect_equal(neg$fit$penalty, -0.1 * sqrt(6) * wfus_fusion(neg$fit$mu), tolerance = 1e-12)
})

test_that("with lambda = 0 and one component the fit is nlme's ML fit", {
  d <- wfus_simulate(matrix(c(1, 0.5), 2), 20, Psi = matrix(c(0.5, 0.1, 0.1, 0.2), 2),
                     sigma = 0.5, beta = c(1, 0.5, 0.8), seed = 11)
  dat <- data.frame(y = d$y, time = d$time, x = d$X[, 3], id = d$id)
  m <- nlme::lme(y ~ time + x, random = ~ time | id, data = dat, method = "ML",
                 control = nlme::lmeControl(tolerance = 1e-10, msMaxIter = 200))
  r <- wfus_run(wfus_args(d, matrix(0, 2, 1), pi = 1, lambda = 0, maxiter = 500L, tolouter = 1e-9))
  f <- r$fit
  expect_equal(f$loglik, as.numeric(logLik(m)), tolerance = 1e-7)
  expect_equal(f$beta, unname(nlme::fixef(m)), tolerance = 1e-4)
  expect_equal(f$sigma2, m$sigma^2, tolerance = 1e-3)
  expect_equal(f$Psi, unname(unclass(nlme::getVarCov(m))[1:2, 1:2]), tolerance = 1e-3)
  expect_equal(f$b, unname(t(as.matrix(nlme::ranef(m)))), tolerance = 1e-3)
  expect_identical(f$mu, matrix(0, 2, 1))
  expect_identical(f$pimat, matrix(1, length(d$groupsizes), 1))
  expect_identical(f$penalty, 0)
})

test_that("settings under which no search would start are refused; a tiny kcount is a cap", {
  # konvge = 0 would make every search return at once and leave the means
  # and the variances at their start, in a list that looks fitted.
  a <- wfus_args(d3, matrix(c(-3, 0, 3), 1), pi = c(0.5, 0.3, 0.2), lambda = 0.3, maxiter = 1L,
                 konvge = 0L)
  expect_error(wfus_run(a), "argument 13 (konvge) must be >= 1, not 0", fixed = TRUE)
  # kcount = 1 ends each search after its start simplex, at its best vertex:
  # the variances move from their start, by one step at most.
  a$konvge <- 5L
  a$kcount <- 1L
  f <- wfus_run(a)$fit
  expect_true(all(is.finite(c(f$pl, f$sigma2, f$Psi))))
  expect_false(isTRUE(all.equal(c(f$Psi, f$sigma2), c(0.01, 0.01))))
  expect_lte(abs(f$L[1, 1] - 0.1), 1 + 1e-12)
})

test_that("a falling penalized log-likelihood ends the call after its five lines", {
  # With the variance searches capped at their start simplex (kcount 1:
  # sigma2 moves a step at most from 0.01), responses 1e5 times too large
  # put the first pll below -1e8.
  d <- d3
  d$y <- d$y * 1e5
  a <- wfus_args(d, matrix(c(-3, 3), 1), lambda = 0, kcount = 1L, maxinner = 1L)
  got <- wfus_failure(a)
  expect_identical(got$message, "Penalized loglikelihood is decreasing!\n")
  lines <- wfus_lines(got$text)
  expect_identical(lines[1], "Outer loop:  1")
  expect_match(lines[length(lines)], "^      estimated number of clusters:  2$")
  expect_lt(wfus_values(got$text, "      penalized loglikelihood:  "), -1e8)
  expect_true(endsWith(got$text, "\n"))
  # R carries on.
  expect_identical(wfus_run(wfus_args(d3, mu6, lambda = 0, maxiter = 1L))$fit$K, 6)
})

test_that("maxiter = 1 runs one iteration and returns its memberships", {
  f <- wfus_run(wfus_args(d3, mu6, lambda = 0.3, maxiter = 1L))$fit
  expect_identical(dim(f$history), c(length(d3$groupsizes), 1L))
  expect_identical(f$membership, f$history[, 1])
})
