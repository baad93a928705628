# Bad arguments of R_lmmLASSO end the call with an R error naming the
# argument, before anything is printed, and R carries on.

d <- wfus_simulate(matrix(c(-2, 2), 1), c(3, 3), seed = 7)
good <- wfus_args(d, matrix(c(-2, 0, 2), 1), lambda = 0.2, maxiter = 3L)

test_that("each bad argument is named in an R error before any output", {
  own <- list(
    list(list(lambda = 1L), "argument 23 (lambda) must be a double vector of length >= 1"),
    list(list(sigma2 = numeric(0)), "argument 24 (sigma2) must be a double vector of length >= 1"),
    list(list(pi = c(0.5, NaN, 0.5)), "argument 22 (pi) must not hold NaN"),
    list(list(pi = c(0, 0, 0)), "argument 22 (pi) must hold at least one weight > 0"),
    list(list(pi = c(-1, 0, -0.5)), "argument 22 (pi) must hold at least one weight > 0"))
  wfus_expect_rejected(good, c(wfus_bad_shared(good, "mumat"), own))
})

test_that("R carries on, and negative start weights are cut like zero ones", {
  r <- wfus_run(replace(good, "pi", list(c(0.6, -0.2, 0.4))))
  expect_identical(wfus_values(r$text, "      estimated number of clusters:  ")[1], 2)
  expect_identical(dim(r$fit$pimat), c(6L, as.integer(r$fit$K)))
})
