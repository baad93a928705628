# Bad arguments end the call with an R error naming the argument, before
# anything is printed (verbose is on), and R carries on.

val_data <- lasso_three_clusters()
val_good <- with(val_data, lasso_args(y, X, Z, groupsizes, N = 3, mu = c(-3, 0, 3),
                                      lambda = 0.3, verbose = 1, maxiter = 2))

bad <- list(
  list(list(n = 0L), "argument 2 (n) must be >= 1"),
  list(list(N = 0L), "argument 4 (N) must be >= 1"),
  list(list(K = -1L, lambda = 0), "argument 5 (K) must lie in 0 .. N unless lambda > 0"),
  list(list(K = 4L, lambda = 0), "argument 5 (K) must lie in 0 .. N unless lambda > 0"),
  list(list(K = 4L, lambda = -1), "argument 5 (K) must lie in 0 .. N unless lambda > 0"),
  list(list(K = 4L, lambda = NaN), "argument 5 (K) must lie in 0 .. N unless lambda > 0"),
  list(list(nrandom = 0L), "argument 7 (nrandom) must be >= 1"),
  list(list(nrandom = 2L), "argument 6 (p) must be >= nrandom"),
  list(list(nvarpar = 3L), "argument 8 (nvarpar) must be nrandom * (nrandom + 1) / 2 + 1 = 2"),
  list(list(maxiter = 0L), "argument 9 (maxiter) must be >= 1"),
  list(list(maxinner = 0L), "argument 10 (maxinner) must be >= 1"),
  list(list(reqmin = 0), "argument 13 (reqmin) must be > 0, not 0: the Nelder-Mead search would not start"),
  list(list(reqmin = -1, lambda = -0.3), "argument 13 (reqmin) must be > 0, not -1"),
  list(list(reqmin = 0, lambda = NaN), "argument 13 (reqmin) must be > 0, not 0"),
  list(list(reqmin = -Inf, lambda = 0), "argument 13 (reqmin) must be > 0, not -Inf"),
  list(list(konvge = 0L), "argument 14 (konvge) must be >= 1, not 0: the Nelder-Mead search would not start"),
  list(list(konvge = -2L, lambda = 0), "argument 14 (konvge) must be >= 1, not -2"),
  list(list(X = cbind(val_good$X, 1)), "argument 18 (X) must be a 180 x 1 matrix, not 180 x 2"),
  list(list(Zall = val_good$Zall[-1, , drop = FALSE]), "argument 19 (Zall) must be a 180 x 1 matrix, not 179 x 1"),
  list(list(Psi = diag(2)), "argument 20 (Psi) must be a 1 x 1 matrix, not 2 x 2"),
  list(list(mu = matrix(0, 1, 4)), "argument 21 (mu) must be a 1 x 3 matrix, not 1 x 4"),
  list(list(beta = c(0, 0)), "argument 22 (beta) must have length 1, not 2"),
  list(list(pi = c(0.5, 0.5)), "argument 23 (pi) must have length 3, not 2"),
  list(list(pi = c(0.5, NaN, 0.5)), "argument 23 (pi) must hold no NaN weight"),
  list(list(pi = c(0.5, NaN, 0.5), lambda = 0), "argument 23 (pi) must hold no NaN weight"),
  list(list(pi = c(0, 0, 0)), "argument 23 (pi) must hold a weight > 0 when lambda > 0"),
  list(list(pi = c(-1, 0, 0)), "argument 23 (pi) must hold a weight > 0 when lambda > 0"),
  list(list(groupsizes = c(val_good$groupsizes[-1], 4)), "the groupsizes add up to 179 rows but y has 180"),
  list(list(groupsizes = val_good$groupsizes[-1]), "argument 16 (groupsizes) must have length >= 36, not 35"),
  list(list(maxiter = 2), "argument 9 (maxiter) must be an integer vector"),
  list(list(n = integer(0)), "argument 2 (n) must be an integer vector of length >= 1"),
  list(list(lambda = 1L), "argument 24 (lambda) must be a double vector"),
  list(list(sigma2 = numeric(0)), "argument 25 (sigma2) must be a double vector of length >= 1"),
  list(list(pi = as.integer(c(1, 0, 0))), "argument 23 (pi) must be a double vector"),
  list(list(X = matrix(1L, 180, 1)), "argument 18 (X) must be a double matrix"),
  list(list(mu = c(-3, 0, 3)), "argument 21 (mu) must be a double matrix"),
  list(list(y = matrix(val_good$y)), "Argument of vec2col is a matrix")
)

test_that("each bad argument is named in an R error before anything is printed", {
  for (case in bad) {
    a <- val_good
    a[names(case[[1]])] <- case[[1]]
    r <- lasso_printed(a)
    expect_false(is.null(r$error), info = case[[2]])
    if (!is.null(r$error))
      expect_true(startsWith(r$error, case[[2]]), info = paste(case[[2]], "got:", r$error))
    expect_identical(r$text, "", info = case[[2]])
  }
})

test_that("limits that only matter for another lambda are not enforced, and R carries on", {
  # With lambda > 0, K is replaced by the first cut before it is used.
  a <- val_good
  a$K <- 99L
  f <- lasso_printed(a)$fit
  expect_identical(f$K, 3)

  # A NaN reqmin passes, as the search itself lets it.
  a <- val_good
  a$reqmin <- NaN
  a$maxiter <- 1L
  expect_null(lasso_printed(a)$error)

  r <- lasso_printed(val_good)
  expect_null(r$error)
  expect_identical(length(r$fit), 16L)
})
