# Wembric's R_lmmDPMEM rejects bad arguments with an R error naming the
# argument, before it prints anything, and R goes on.

d <- wdpm_simulate(c(-3, 3), c(6, 6), each = 4, seed = 7)
good <- wdpm_args(d$y, d$X, d$Z, d$groupsizes, N = 3, mu = c(-3, 0, 3), maxiter = 5)

# Each case changes some arguments of `good` and names the message expected
# (matched as a fixed string).
bad <- list(
  list(set = list(n = 0L), message = "argument 1 (n) must be >= 1"),
  list(set = list(n = 12), message = "argument 1 (n) must be an integer vector of length >= 1"),
  list(set = list(ntot = 48), message = "argument 2 (ntot) must be an integer vector"),
  list(set = list(N = 0L), message = "argument 3 (N) must be >= 1"),
  list(set = list(K = -1L), message = "argument 4 (K) must lie in 0 .. N"),
  list(set = list(K = 4L), message = "argument 4 (K) must lie in 0 .. N"),
  list(set = list(p = 1L, nrandom = 2L, nvarpar = 4L, X = d$X[, 1, drop = FALSE],
                  Zall = d$X, Psi = diag(2), mumat = matrix(0, 2, 3), beta = 0),
       message = "argument 5 (p) must be >= nrandom"),
  list(set = list(nrandom = 0L), message = "argument 6 (nrandom) must be >= 1"),
  list(set = list(nvarpar = 3L), message = "argument 7 (nvarpar) must be nrandom * (nrandom + 1) / 2 + 1 = 2"),
  list(set = list(maxiter = 0L), message = "argument 8 (maxiter) must be >= 1"),
  list(set = list(maxinner = 0L), message = "argument 9 (maxinner) must be >= 1"),
  list(set = list(tolouter = 1L), message = "argument 10 (tolouter) must be a double vector of length >= 1"),
  list(set = list(tolinner = numeric(0)), message = "argument 11 (tolinner) must be a double vector of length >= 1"),
  list(set = list(groupsizes = rep(4, 11)), message = "argument 12 (groupsizes) must have length >= 12, not 11"),
  list(set = list(groupsizes = c(rep(4, 11), 3)), message = "the groupsizes add up to 47 rows but y has 48"),
  list(set = list(groupsizes = c(0, rep(4, 11), 4)), message = "groupsizes entry 1 must be a finite count of at least 1"),
  list(set = list(groupsizes = matrix(4, 12, 1)), message = "Argument of vec2col is a matrix\n"),
  list(set = list(y = as.integer(round(d$y))), message = "argument 13 (y) must be a double vector"),
  list(set = list(y = matrix(d$y)), message = "Argument of vec2col is a matrix\n"),
  list(set = list(X = d$X[-1, ]), message = "argument 14 (X) must be a 48 x 2 matrix, not 47 x 2"),
  list(set = list(X = as.vector(d$X)), message = "argument 14 (X) must be a double matrix"),
  list(set = list(Zall = d$X), message = "argument 15 (Zall) must be a 48 x 1 matrix, not 48 x 2"),
  list(set = list(Psi = diag(2)), message = "argument 16 (Psi) must be a 1 x 1 matrix, not 2 x 2"),
  list(set = list(mumat = matrix(0, 1, 2)), message = "argument 17 (mumat) must be a 1 x 3 matrix, not 1 x 2"),
  list(set = list(beta = 1), message = "argument 18 (beta) must have length 2, not 1"),
  list(set = list(beta = matrix(0, 2, 1)), message = "Argument of vec2col is a matrix\n"),
  list(set = list(pi = c(0.5, 0.5)), message = "argument 19 (pi) must have length 3, not 2"),
  list(set = list(pi = matrix(1 / 3, 1, 3)), message = "Argument of vec2col is a matrix\n"),
  list(set = list(alpha = 1L), message = "argument 20 (alpha) must be a double vector of length >= 1"),
  list(set = list(sigma2 = numeric(0)), message = "argument 21 (sigma2) must be a double vector of length >= 1"))

test_that("every bad argument gives its R error before any output", {
  for (case in bad) {
    a <- good
    a[names(case$set)] <- case$set
    label <- paste(names(case$set), collapse = ", ")
    printed <- capture.output(err <- tryCatch(wdpm_call(a), error = function(e) e))
    expect_s3_class(err, "error")
    expect_true(grepl(case$message, conditionMessage(err), fixed = TRUE),
                info = paste(label, ":", conditionMessage(err)))
    expect_identical(printed, character(0), info = label)
  }
})

test_that("the vec2col error carries its exact text", {
  a <- good
  a$y <- matrix(a$y)
  expect_identical(tryCatch(wdpm_call(a), error = conditionMessage), "Argument of vec2col is a matrix\n")
})

test_that("R and the module go on after the errors", {
  run <- wdpm_run(good)
  expect_length(run$fit, 19)
  expect_match(run$printed, "^Outer loop:  1\n")
  expect_identical(run, wdpm_run(good))
})
