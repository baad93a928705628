# Wembric's R_lmmDPMEM always prints its progress: the lines byte for byte,
# the inner and outer stop rules as the transcript shows them, the decrease
# error and the singular-matrix notice.

d <- wdpm_simulate(c(-4, 0, 4), c(12, 12, 12), each = 5, seed = 2)
mu5 <- c(-5, -2, 0, 2, 5)

test_that("one outer iteration of one pass each prints exactly these lines", {
  run <- wdpm_run(wdpm_args(d$y, d$X, d$Z, d$groupsizes, N = 5, mu = mu5,
                            maxiter = 1, maxinner = 1))
  f <- run$fit
  N <- length(f$pi)
  r <- pmax(1 - f$v[-N], 1e-323)
  Qav <- (N - 1) * log(f$alpha) + (f$alpha - 1) * sum(log(r)) + sum(colSums(f$pimat) * log(f$pi))
  expected <- paste0(
    "Outer loop:  1\n",
    sprintf("   Q(alpha,v) = %f\n", Qav),
    sprintf("   Q(gamma) = %f\n", wdpm_Qgamma(d, f)),
    sprintf("      penalized loglikelihood:  %f\n", f$pl),
    sprintf("      loglikelihood:  %f\n", f$loglik),
    sprintf("      penalty:  %f\n", f$penalty),
    # The previous value starts at -1e8.
    sprintf("      ascent of penalized loglikelihood:  %f\n", f$pl + 1e8),
    sprintf("      estimated number of clusters:  %d\n", as.integer(f$K)))
  expect_identical(run$printed, expected)
})

test_that("a full fit prints one block per outer iteration, the last one matching the result", {
  tol <- 1e-3
  run <- wdpm_run(wdpm_args(d$y, d$X, d$Z, d$groupsizes, N = 5, mu = mu5, maxinner = 20,
                            tolinner = tol, tolouter = 1e-6))
  f <- run$fit
  expect_match(run$printed, paste0("^(", wdpm_iteration_pattern, ")+$"))
  it <- wdpm_iterations(run$printed)
  t <- ncol(f$history)
  expect_length(it, t)
  expect_identical(unname(vapply(it, `[`, "", 1)), sprintf("Outer loop:  %d", seq_len(t)))
  last <- it[[t]]
  expect_identical(tail(last, 5)[-4], c(
    sprintf("      penalized loglikelihood:  %f", f$pl),
    sprintf("      loglikelihood:  %f", f$loglik),
    sprintf("      penalty:  %f", f$penalty),
    sprintf("      estimated number of clusters:  %d", as.integer(f$K))))
  # The last Q lines are the objectives at the returned parameters.
  expect_equal(tail(wdpm_values(last, "   Q(gamma)"), 1), wdpm_Qgamma(d, f), tolerance = 1e-6)
  pll <- vapply(it, wdpm_values, 0, label = "      penalized")
  ascent <- vapply(it, wdpm_values, 0, label = "      ascent")
  # Printed values carry six decimals.
  expect_true(all(abs(ascent - c(pll[1] + 1e8, diff(pll))) <= 1.5e-6))
  # The loop stopped at the first ascent within tolouter.
  expect_true(ascent[t] <= 1e-6 + 1e-6)
  expect_true(all(ascent[-t] > 1e-6 - 1e-6))

  # Inner loops: each ends at the first pass within tolinner of the previous
  # value, which carries over from the previous outer iteration.
  for (label in c("   Q(alpha,v)", "   Q(gamma)")) {
    previous <- -1e8
    for (lines in it) {
      Q <- wdpm_values(lines, label)
      expect_lte(length(Q), 20)
      change <- abs(diff(c(previous, Q)))
      if (length(Q) < 20) expect_lte(change[length(Q)], tol + 1e-6)
      expect_true(all(change[-length(Q)] > tol - 1e-6), info = label)
      previous <- Q[length(Q)]
    }
  }
})

test_that("tolinner and maxinner bound the passes of both inner loops", {
  cases <- list(list(tolinner = Inf, maxinner = 50L, passes = 1L),
                list(tolinner = -1, maxinner = 3L, passes = 3L),
                list(tolinner = 1e-6, maxinner = 1L, passes = 1L))
  for (case in cases) {
    run <- wdpm_run(wdpm_args(d$y, d$X, d$Z, d$groupsizes, N = 5, mu = mu5, maxiter = 3,
                              tolinner = case$tolinner, maxinner = case$maxinner))
    for (lines in wdpm_iterations(run$printed)) {
      expect_length(wdpm_values(lines, "   Q(alpha,v)"), case$passes)
      expect_length(wdpm_values(lines, "   Q(gamma)"), case$passes)
    }
  }
})

test_that("a fall of pll that the relabelling makes neither fails nor stops the fit", {
  # Reordering by weight moves the sticks between iterations, so this fit's
  # printed ascent falls below 0; the EM steps themselves never lower pll.
  # The fit goes on past such a fall until its ascent lies within
  # [-1e-6, tolouter], or ends at maxiter.
  dd <- wdpm_simulate(c(-3, 0, 3), c(8, 8, 8), seed = 19, each = 5)
  a <- wdpm_args(dd$y, dd$X, dd$Z, dd$groupsizes, N = 4, K = 3,
                 mu = c(-2.58, -2.08, -0.26, 2.12), alpha = 0.48, maxiter = 60)
  run <- wdpm_run(a)
  expect_match(run$printed, paste0("^(", wdpm_iteration_pattern, ")+$"))
  it <- wdpm_iterations(run$printed)
  ascent <- vapply(it, wdpm_values, 0, label = "      ascent")
  last <- length(it)
  expect_identical(last, ncol(run$fit$history))
  expect_lt(min(ascent), -1e-6)
  expect_true(last == 60L || (ascent[last] >= -1e-6 && ascent[last] <= 1e-6))
  expect_true(all(ascent[-last] > 1e-6 | ascent[-last] < -1e-6))
})

test_that("a component nobody belongs to prints the singular notice, then fails cleanly", {
  # The start mean 1000 is so far off that its posterior column underflows to
  # exactly 0; the reordering by column sums makes it component 3.
  a <- wdpm_args(d$y, d$X, d$Z, d$groupsizes, N = 3, mu = c(-4, 4, 1000), sigma2 = 0.1)
  file <- tempfile()
  con <- file(file, open = "wb")
  sink(con)
  err <- tryCatch(wdpm_call(a), error = function(e) e)
  sink()
  close(con)
  printed <- readChar(file, file.size(file), useBytes = TRUE)
  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "singular")
  expect_match(printed, "\nWarning: Matrix summat is singular for cluster 3\n$")
  expect_match(printed, "^Outer loop:  1\n(   Q\\(alpha,v\\) = [-0-9.]+\n)+Warning")
  expect_length(wdpm_fit(d$y, d$X, d$Z, d$groupsizes, N = 5, mu = mu5, maxiter = 2), 19)
})

test_that("with one component the prior stays finite and the fit stops on its tolerance", {
  # A single stick has nothing to break: alpha keeps its start value and the
  # penalty is 0, instead of the 0/0 of the closed-form update.
  run <- wdpm_run(wdpm_args(d$y, d$X, d$Z, d$groupsizes, N = 1, mu = 0, alpha = 2.5,
                            maxiter = 50))
  f <- run$fit
  expect_identical(f$alpha, 2.5)
  expect_identical(f$penalty, 0)
  expect_identical(f$pl, f$loglik)
  expect_identical(c(f$pi, f$v, f$K), c(1, 1, 1))
  expect_lt(ncol(f$history), 50)
  it <- wdpm_iterations(run$printed)
  expect_true(all(unlist(lapply(it, wdpm_values, label = "   Q(alpha,v)")) == 0))
  expect_match(run$printed, "   Q\\(alpha,v\\) = 0.000000\n")
})
