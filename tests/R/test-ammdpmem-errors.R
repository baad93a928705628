# The additive fit's two errors, and bad arguments refused with an R error
# naming the argument before anything is printed, after which R carries on.

d <- amm_data(nsubj = 30, nobs = 5)
good <- amm_args(d, verbose = 1)

call_message <- function(a) {
  message <- NULL
  out <- capture.output(message <- tryCatch({
    amm_call(a)
    "(no error)"
  }, error = conditionMessage))
  list(message = message, out = out)
}

tau2_error <- "tau2 < 10^{-100}! Take a higher starting value for tau2!"

test_that("a gamma step that leaves gamma (almost) 0 ends the call with the tau2 error", {
  zero <- d
  zero$y <- 0 * d$y  # with zero starts every residual is exactly 0
  cases <- list(
    list(amm_args(d, tau2 = 1e-200), "start tau2 1e-200: gamma is shrunk below 1e-150"),
    list(amm_args(d, tau2 = 1e-60), "start tau2 1e-60: gamma'gamma near 1e-120"),
    list(amm_args(d, tau2 = 0), "start tau2 0: an infinite ridge gives gamma = 0"),
    list(amm_args(zero, N = 1L, mu = matrix(0, 1, 1)), "y = 0: gamma is exactly 0"))
  for (case in cases) {
    got <- call_message(case[[1]])
    expect_identical(got$message, tau2_error, info = case[[2]])
  }
  # The error comes in the first pass, after the first weight updates.
  got <- call_message(amm_args(d, tau2 = 1e-200, verbose = 1))
  expect_identical(got$message, tau2_error)
  expect_match(paste(got$out, collapse = "\n"), "^Outer loop:  1(\n   Q\\(alpha,v\\) = [-0-9.]+)+$")
})

test_that("a tiny start gamma does not trigger it: gamma is estimated before tau2", {
  f <- amm_fit(amm_args(d, gamma = rep(1e-60, 9), maxiter = 3L))
  expect_gt(f$tau2, 1)
})

test_that("a first penalized loglikelihood below -1e8 - 0.01 is the decrease error", {
  # kcount = 1 ends every variance search after its start simplex, so the
  # variances move a step at most from their start (Psi = sigma2 = 0.01),
  # far below the noise added here, and the first loglik lies far below -1e8
  # (one component: with several, one would be left empty).
  noisy <- d
  noisy$y <- d$y + 1e4 * sin(seq_along(d$y))
  got <- call_message(amm_args(noisy, N = 1L, mu = matrix(0, 1, 1), kcount = 1L, maxinner = 1L,
                               verbose = 0))
  expect_identical(got$message, "Penalized loglikelihood is decreasing!\n Maybe 'N' is too low!")
  expect_identical(got$out, character(0))
})

bad <- list(
  list(list(n = 0L), "argument 2 (n) must be >= 1"),
  list(list(N = 0L), "argument 4 (N) must be >= 1"),
  list(list(K = 6L), "argument 5 (K) must lie in 0 .. N"),
  list(list(K = -1L), "argument 5 (K) must lie in 0 .. N"),
  list(list(nbasis = 2L), "argument 6 (nbasis) must exceed nunpen"),
  list(list(p = -1L), "argument 7 (p) must be >= 0"),
  list(list(nrandom = 0L), "argument 8 (nrandom) must be >= 1"),
  list(list(nvarpar = 3L), "argument 9 (nvarpar) must be nrandom * (nrandom + 1) / 2 + 1 = 2"),
  list(list(maxiter = 0L), "argument 10 (maxiter) must be >= 1"),
  list(list(maxinner = 0L), "argument 11 (maxinner) must be >= 1"),
  list(list(nunpen = -1L), "argument 17 (nunpen) must be >= 0"),
  list(list(nunpen = 1L), "argument 22 (Wu) must be a 11 x 1 matrix, not 11 x 2"),
  list(list(`unused vector` = matrix(0, 2, 2)), "Argument of vec2col is a matrix"),
  list(list(`unused matrix` = 0), "argument 21 (unused matrix) must be a double matrix"),
  list(list(Wp = good$Wp[, -1]), "argument 23 (Wp) must be a 11 x 9 matrix, not 11 x 8"),
  list(list(B = good$B[-1, ]), "argument 24 (B) must be a 150 x 11 matrix, not 149 x 11"),
  list(list(B = good$B[, -1]), "argument 24 (B) must be a 150 x 11 matrix, not 150 x 10"),
  list(list(X = cbind(good$X, 1)), "argument 25 (X) must be a 150 x 1 matrix, not 150 x 2"),
  list(list(Zall = cbind(good$Zall, 1)),
       "argument 26 (Zall) must be a 150 x 1 matrix, not 150 x 2"),
  list(list(Psi = diag(2)), "argument 27 (Psi) must be a 1 x 1 matrix, not 2 x 2"),
  list(list(mu = matrix(0, 1, 4)), "argument 28 (mu) must be a 1 x 5 matrix, not 1 x 4"),
  list(list(beta = c(0, 0)), "argument 29 (beta) must have length 1, not 2"),
  list(list(betau = 0), "argument 30 (betau) must have length 2, not 1"),
  list(list(gamma = rep(0, 10)), "argument 31 (gamma) must have length 9, not 10"),
  list(list(pi = rep(0.25, 4)), "argument 32 (pi) must have length 5, not 4"),
  list(list(groupsizes = rep(5, 29)), "argument 19 (groupsizes) must have length >= 30, not 29"),
  list(list(groupsizes = c(rep(5, 29), 4)), "the groupsizes add up to 149 rows but y has 150"),
  list(list(groupsizes = c(0, rep(5, 29))),
       "groupsizes entry 1 must be a finite count of at least 1"),
  list(list(n = 30), "argument 2 (n) must be an integer vector"),
  list(list(ntot = integer(0)), "argument 3 (ntot) must be an integer vector of length >= 1"),
  list(list(verbose = 1L), "argument 1 (verbose) must be a double vector"),
  list(list(tau2 = numeric(0)), "argument 34 (tau2) must be a double vector of length >= 1"),
  list(list(y = as.integer(round(good$y))), "argument 20 (y) must be a double vector"),
  list(list(Wu = 1), "argument 22 (Wu) must be a double matrix")
)

test_that("each bad argument is named in an R error before anything is printed", {
  for (case in bad) {
    a <- good
    a[names(case[[1]])] <- case[[1]]
    got <- call_message(a)
    expect_true(startsWith(got$message, case[[2]]), info = paste(case[[2]], "got:", got$message))
    expect_identical(got$out, character(0), info = case[[2]])
  }
})

test_that("R carries on after the errors", {
  f <- amm_fit(amm_args(d, maxiter = 2L))
  expect_length(f, 19)
})
