# What the additive fit prints, and the component steps whose effect shows in
# the result: the 0.05 merging distance, the mean step bound K = 0, and the
# singular-matrix notice printed whatever verbose says.

d <- amm_data(nsubj = 30, nobs = 5)

# One letter per printed line, so the order of the kinds can be matched.
line_kinds <- function(out) {
  kinds <- c(O = "^Outer loop:  [0-9]+$", A = "^   Q\\(alpha,v\\) = -?[0-9]+\\.[0-9]{6}$",
             P = "^    Q\\(psi\\) = -?[0-9]+\\.[0-9]{6}$",
             `1` = "^      penalized loglikelihood:  -?[0-9]+\\.[0-9]{6}$",
             `2` = "^      loglikelihood:  -?[0-9]+\\.[0-9]{6}$",
             `3` = "^      pspline penalty:  -?[0-9]+\\.[0-9]{6}$",
             `4` = "^      stick breaking penalty:  -?[0-9]+\\.[0-9]{6}$",
             `5` = "^      ascent of penalized loglikelihood:  -?[0-9]+\\.[0-9]{6}$",
             `6` = "^      estimated number of clusters:  [0-9]+$")
  paste(vapply(out, function(l) {
    hit <- names(kinds)[vapply(kinds, grepl, logical(1), x = l)]
    if (length(hit) == 1) hit else "?"
  }, ""), collapse = "")
}

test_that("verbose prints the loop heads, both inner objectives and six summary lines", {
  out1 <- capture.output(f1 <- amm_fit(amm_args(d, verbose = 1, maxiter = 1L, maxinner = 3L)))
  expect_match(line_kinds(out1), "^OA{1,3}P{1,3}123456$")
  expect_identical(out1[1], "Outer loop:  1")
  expect_identical(tail(out1, 6), c(
    sprintf("      penalized loglikelihood:  %f", f1$pl),
    sprintf("      loglikelihood:  %f", f1$loglik),
    sprintf("      pspline penalty:  %f", f1$spline_penalty),
    sprintf("      stick breaking penalty:  %f", f1$stick_penalty),
    sprintf("      ascent of penalized loglikelihood:  %f", f1$pl + 1e8),
    sprintf("      estimated number of clusters:  %d", as.integer(f1$K))))

  # A second iteration repeats the first's lines and then compares with its pl.
  out2 <- capture.output(f2 <- amm_fit(amm_args(d, verbose = 1, maxiter = 2L, maxinner = 3L)))
  expect_match(line_kinds(out2), "^(OA{1,3}P{1,3}123456){2}$")
  expect_identical(out2[seq_along(out1)], out1)
  expect_identical(out2[length(out1) + 1], "Outer loop:  2")
  expect_identical(tail(out2, 6)[1], sprintf("      penalized loglikelihood:  %f", f2$pl))
  ascent <- as.numeric(sub(".*:  ", "", tail(out2, 2)[1]))
  expect_equal(ascent, f2$pl - f1$pl, tolerance = 1e-6, scale = 1)
})

test_that("verbose NaN prints like 1, and 0 prints nothing", {
  a <- amm_args(d, maxiter = 2L)
  out_on <- capture.output(f_on <- amm_call(modifyList(a, list(verbose = 1))))
  out_nan <- capture.output(f_nan <- amm_call(modifyList(a, list(verbose = NaN))))
  out_off <- capture.output(f_off <- amm_call(a))
  expect_gt(length(out_on), 0)
  expect_identical(out_nan, out_on)
  expect_identical(out_off, character(0))
  expect_identical(f_nan, f_on)
  expect_identical(f_off, f_on)
})

test_that("an empty component prints the ZVZmat notice whatever verbose says", {
  # A start mean so far off that the second component's posteriors underflow
  # to exactly 0: its mean step has no information, and its solve then fails.
  a <- amm_args(d, N = 2L, mu = matrix(c(-1, 1e4), 1))
  message <- NULL
  out <- capture.output(message <- tryCatch({
    amm_call(a)
    "(no error)"
  }, error = conditionMessage))
  expect_identical(out, "Warning: Matrix ZVZmat is singular for cluster 2")
  expect_match(message, "singular")
})

test_that("means closer than 0.05 are merged before the first E-step", {
  one <- amm_data(nsubj = 30, nobs = 5, means = 0)
  fit_gap <- function(gap) {
    amm_fit(amm_args(one, N = 2L, mu = matrix(c(-gap, gap) / 2, 1), maxiter = 1L))
  }
  merged <- fit_gap(0.04)
  kept <- fit_gap(0.06)
  expect_identical(merged$K, 1)
  expect_lt(merged$pi[2], 1e-10)
  expect_identical(kept$K, 2)
  expect_true(all(kept$pi > 0.3))
})

test_that("K = 0 updates no mean in the first iteration but still centres them all", {
  start <- seq(-3, 3, length.out = 5)
  frozen <- amm_fit(amm_args(d, K = 0L, maxiter = 1L, maxinner = 1L))
  moved <- amm_fit(amm_args(d, K = 5L, maxiter = 1L, maxinner = 1L))
  expect_equal(diff(sort(frozen$mu[1, ])), diff(start), tolerance = 1e-12)
  expect_equal(sum(frozen$pi * frozen$mu[1, ]), 0, tolerance = 1e-12, scale = 1)
  expect_false(isTRUE(all.equal(diff(sort(moved$mu[1, ])), diff(start))))
  # From the second iteration on the bound is the count of occupied weights.
  later <- amm_fit(amm_args(d, K = 0L, maxiter = 2L, maxinner = 1L))
  expect_false(isTRUE(all.equal(diff(sort(later$mu[1, ])), diff(start))))
})
