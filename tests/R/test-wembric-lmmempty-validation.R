# Bad arguments of R_lmmEMPTY end the call with an R error naming the
# argument, before anything is printed, and R carries on.

d <- wfus_simulate(matrix(c(-2, 2), 1), c(3, 3), seed = 7)
good <- wfus_args(d, matrix(c(-2, 0, 2), 1), maxiter = 3L)

test_that("each bad argument is named in an R error before any output", {
  own <- list(
    list(list(sigma2 = 1L), "argument 23 (sigma2) must be a double vector of length >= 1"),
    list(list(pi = c(0.5, -0.1, 0.6)), "argument 22 (pi) must hold weights >= 0 (and no NaN)"),
    list(list(pi = c(0.5, NaN, 0.5)), "argument 22 (pi) must hold weights >= 0 (and no NaN)"),
    list(list(pi = c(0, 0, 0)), "argument 22 (pi) must hold a weight > 0 among its first min(N, n) entries"),
    # With N > n only the first n components are kept in the first iteration.
    list(list(N = 8L, K = 8L, mu = matrix(c(-2, 0, 2, 1, 3, 4, 5, 6), 1), pi = c(rep(0, 6), 1, 1)),
         "argument 22 (pi) must hold a weight > 0 among its first min(N, n) entries"))
  wfus_expect_rejected(good, c(wfus_bad_shared(good, "mu"), own))
})

test_that("R carries on after the errors", {
  r <- wfus_run(good)
  expect_identical(r$fit$constant, 9.87654321)
  expect_identical(wfus_parse(r$text, markers = TRUE)$problems, character(0))
})
