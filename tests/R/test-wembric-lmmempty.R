# Wembric's R_lmmEMPTY, the mixture fit that drops the components no subject
# belongs to: its list, its console with the marker texts, the drop, known
# clusters, the reduction to nlme and the penalty weight it inherits from an
# earlier R_lmmLASSO.

d3 <- wfus_simulate(matrix(c(-3, 0, 3), 1), c(8, 8, 8), seed = 3)
# Two of the five start means lie far from every subject.
mu5 <- matrix(c(-3, 12, 0, -15, 3), 1)
drop_args <- wfus_args(d3, mu5, maxiter = 100L)
# Nothing has set the penalty weight in this process yet: it is 0.
dropped <- wfus_run(drop_args)
df <- dropped$fit
markers <- "     Hallo1      Hallo2      Hallo3      Servus      blob "

test_that("the list has 17 tagged elements whose shapes follow the final K", {
  raw <- dropped$raw
  expect_length(raw, 17)
  expect_identical(names(raw), wfus_empty_tags)
  for (k in seq_along(raw)) {
    switch(wfus_empty_tags[k],
           Skalar = expect_length(raw[[k]], 1),
           Matrix = expect_length(dim(raw[[k]]), 2),
           Vektor = expect_null(attributes(raw[[k]])))
  }
  n <- length(d3$groupsizes); t <- ncol(df$history)
  expect_identical(df$K, 3)
  expect_identical(dim(df$pimat), c(n, 3L))
  expect_length(df$pi, 3)
  expect_identical(dim(df$mu), c(1L, 3L))
  expect_identical(dim(df$history), c(n, t))
  expect_identical(df$membership, df$history[, t])
  expect_identical(dim(df$b), c(1L, n))
  expect_length(df$beta, 2)
  expect_identical(df$constant, 9.87654321)
})

test_that("components no subject chose are dropped in the next iteration", {
  counts <- wfus_values(dropped$text, "      estimated number of clusters:  ")
  expect_identical(counts[1:2], c(5, 3))
  expect_true(all(counts[-1] == 3))
  # Iteration 1 numbers the components as started (equal weights keep their
  # order); its memberships name only the three near ones.
  expect_setequal(unique(df$history[, 1]), c(1, 3, 5))
  expect_true(all(df$history[, -1] %in% 1:3))
  tab <- table(df$membership, d3$cluster)
  expect_true(all(rowSums(tab > 0) == 1) && all(colSums(tab > 0) == 1))
  expect_equal(diff(sort(drop(df$mu))), c(3, 3), tolerance = 0.1)
})

test_that("the estimates fit together as the model says", {
  n <- length(d3$groupsizes)
  expect_equal(rowSums(df$pimat), rep(1, n), tolerance = 1e-12)
  expect_equal(df$pi, colSums(df$pimat) / n, tolerance = 1e-14)
  expect_identical(df$membership, as.numeric(max.col(df$pimat, ties.method = "last")))
  expect_equal(df$L %*% t(df$L), df$Psi, tolerance = 1e-14)
  expect_lt(abs(sum(df$mu * df$pi)), 1e-12)
  expect_identical(df$penalty, 0)
  expect_identical(df$pl, df$loglik)
  expect_equal(df$loglik, wfus_loglik(d3, df), tolerance = 1e-10)
  expect_equal(df$b, matrix(wfus_predict(d3, df), 1), tolerance = 1e-10)
  s <- wfus_scores(d3, df)
  expect_equal(c(df$log_score, df$crps), unname(s[c("logscore", "crps")]), tolerance = 1e-10)
})

test_that("the console shows every iteration, then the five markers without a line break", {
  parsed <- wfus_parse(dropped$text, markers = TRUE)
  expect_identical(parsed$problems, character(0))
  expect_equal(parsed$iterations, ncol(df$history))
  expect_true(all(lengths(parsed$pairs) == 0))
  expect_identical(sum(gregexpr("Hallo1", dropped$text, fixed = TRUE)[[1]] > 0), 1L)
  lines <- wfus_lines(dropped$text)
  e <- with(drop_args, wfus_estep(d3, beta, mu, pi, Psi, sigma2))
  expect_identical(lines[2], sprintf("   Q(pi) = %f", e$Qpi))
  expect_true(all(wfus_values(dropped$text, "      penalty:  ") == 0))
  gam <- wfus_values(dropped$text, "   Q(gamma) = ")
  expect_equal(tail(gam, 1), wfus_expected_logdensity(d3, df), tolerance = 1e-6)
  expect_identical(tail(lines, 6)[c(1:3, 5)],
                   wfus_summary_lines(df$pl, df$loglik, df$penalty, 0, df$K)[c(1:3, 5)])
  expect_identical(tail(lines, 1), markers)
})

test_that("with more components than subjects the first iteration keeps the first n", {
  d <- wfus_simulate(matrix(c(-3, 3), 1), c(2, 2), seed = 4)
  pi <- c(0.1, 0.3, 0.3, 0.05, 0.2, 0.05)
  a <- wfus_args(d, matrix(c(-3, -1, 1, 3, 5, 7), 1), pi = pi, maxiter = 1L)
  r <- wfus_run(a)
  expect_identical(r$fit$K, 4)
  expect_identical(wfus_values(r$text, "      estimated number of clusters:  "), 4)
  # Components 5 and 6 go whatever their weights; the rest are ranked by
  # weight, equal weights in their order.
  keep <- c(2, 3, 1, 4)
  e <- wfus_estep(d, a$beta, a$mu[, keep, drop = FALSE], pi[keep], a$Psi, a$sigma2)
  expect_equal(r$fit$pimat, e$pimat, tolerance = 1e-12)
  expect_identical(dim(r$fit$history), c(4L, 1L))
  expect_identical(r$fit$membership, r$fit$history[, 1])
})

test_that("a kept component without posteriors gets the singular-matrix notice and an R error", {
  # The third start mean is so far off that its posteriors underflow to 0.
  a <- wfus_args(d3, matrix(c(-3, 0, 1e4), 1))
  got <- wfus_failure(a)
  expect_match(got$text, "Warning: Matrix summat is singular for cluster 3\n", fixed = TRUE)
  expect_false(got$message == "(no error)")
  expect_false(grepl("Hallo1", got$text, fixed = TRUE))
})

test_that("with one component the fit is nlme's ML fit", {
  d <- wfus_simulate(matrix(c(1, 0.5), 2), 20, Psi = matrix(c(0.5, 0.1, 0.1, 0.2), 2),
                     sigma = 0.5, beta = c(1, 0.5, 0.8), seed = 11)
  dat <- data.frame(y = d$y, time = d$time, x = d$X[, 3], id = d$id)
  m <- nlme::lme(y ~ time + x, random = ~ time | id, data = dat, method = "ML",
                 control = nlme::lmeControl(tolerance = 1e-10, msMaxIter = 200))
  f <- wfus_run(wfus_args(d, matrix(0, 2, 1), pi = 1, maxiter = 500L, tolouter = 1e-9))$fit
  expect_equal(f$loglik, as.numeric(logLik(m)), tolerance = 1e-7)
  expect_equal(f$beta, unname(nlme::fixef(m)), tolerance = 1e-4)
  expect_equal(f$sigma2, m$sigma^2, tolerance = 1e-3)
  expect_equal(f$Psi, unname(unclass(nlme::getVarCov(m))[1:2, 1:2]), tolerance = 1e-3)
  expect_equal(f$b, unname(t(as.matrix(nlme::ranef(m)))), tolerance = 1e-3)
  expect_identical(f$mu, matrix(0, 2, 1))
  expect_identical(f$penalty, 0)
})

test_that("a falling penalized log-likelihood ends the call before any marker", {
  # The variance searches capped at their start simplex (kcount 1) on
  # responses far too large: the first pll lies below -1e8.
  d <- d3
  d$y <- d$y * 1e5
  got <- wfus_failure(wfus_args(d, matrix(c(-3, 3), 1), kcount = 1L, maxinner = 1L))
  expect_identical(got$message, "Penalized loglikelihood is decreasing!\n")
  expect_false(grepl("Hallo", got$text, fixed = TRUE))
  lines <- wfus_lines(got$text)
  expect_match(lines[length(lines)], "^      estimated number of clusters:  2$")
  expect_true(endsWith(got$text, "\n"))
})

test_that("the penalty weight is 0, in a fresh process and after a fusion fit alike", {
  a <- wfus_args(d3, matrix(c(-3, 0, 3), 1), maxiter = 3L)
  fresh <- wfus_in_fresh_process(wfus_run(a), list(a = a))
  expect_identical(fresh$fit$penalty, 0)
  expect_identical(fresh$fit$pl, fresh$fit$loglik)
  expect_true(all(wfus_values(fresh$text, "      penalty:  ") == 0))
  expect_identical(wfus_parse(fresh$text, markers = TRUE)$problems, character(0))

  # A fusion fit of q = 2 with lambda > 0 leaves its weight in the module
  # state; the empty-dropping fit does not take it up.
  d2 <- wfus_simulate(matrix(c(1, 0.5), 2), 12, seed = 11)
  lasso <- wfus_run(wfus_args(d2, matrix(0, 2, 1), pi = 1, lambda = 0.7, maxiter = 2L))
  expect_identical(lasso$fit$K, 1)
  after <- wfus_run(a)
  expect_identical(after$fit, fresh$fit)
  expect_identical(after$text, fresh$text)
  gam <- wfus_values(after$text, "   Q(gamma) = ")
  expect_equal(tail(gam, 1), wfus_expected_logdensity(d3, after$fit), tolerance = 1e-6)
  # Nor does it disturb the fusion fit that follows it.
  again <- wfus_run(wfus_args(d2, matrix(0, 2, 1), pi = 1, lambda = 0.7, maxiter = 2L))
  expect_identical(again$fit, lasso$fit)
})
