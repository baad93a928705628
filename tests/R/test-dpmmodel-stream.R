# With no fixed effects, spline or random effects every iteration draws only
# the residual precision from a Gamma law whose parameters never change, so the
# whole result is 1 / rgamma(...) of R's own stream, picked by the run control.

no_blocks <- function(...) {
  y <- c(1.2, -0.4, 2.5, 0.3, -1.1, 0.8)
  ntot <- length(y)
  dpm_args(y, groupsizes = c(2, 3.9, 1), asigma = 2, bsigma = 0.5,
           xbeta = seq(0.1, 0.6, length.out = ntot), bgamma = rep(-0.2, ntot),
           zbbar = c(0.05, 0, 0, 0, 0, -0.05), zb = rep(0.3, ntot), ...)
}

test_that("sigma2 draws are the closed-form Gamma stream through burn-in and thinning", {
  runs <- list(c(burnin = 0, nsave = 5, thin = 1), c(burnin = 3, nsave = 4, thin = 2),
               c(burnin = 7, nsave = 0, thin = 3), c(burnin = 0, nsave = 0, thin = 1),
               c(burnin = 2, nsave = 3, thin = 5))
  for (run in runs) {
    info <- paste(names(run), run, collapse = " ")
    a <- no_blocks(burnin = as.integer(run[["burnin"]]), nsave = as.integer(run[["nsave"]]),
                   thin = as.integer(run[["thin"]]))
    set.seed(99)
    got <- dpm_call(a)
    after <- runif(3)

    niter <- run[["thin"]] * run[["nsave"]] + run[["burnin"]]
    ss <- sum((a$y - a$xbeta - a$bgamma - a$zbbar - a$zb)^2)
    set.seed(99)
    g <- rgamma(niter, 0.5 * a$ntot + a$asigma, scale = 1 / (0.5 * ss + a$bsigma))
    expected_after <- runif(3)
    stored <- run[["burnin"]] + run[["thin"]] * seq_len(run[["nsave"]])

    expect_identical(dim(got), c(as.integer(run[["nsave"]]), 1L), info = info)
    expect_equal(got[, 1], 1 / g[stored], tolerance = 1e-14, info = info)
    expect_identical(after, expected_after, info = info)
  }
})

test_that("the same seed gives the same matrix", {
  d <- dpm_data(q = 6, n = 3, p = 1, K = 2, m = 2, seed = 8)
  a <- with(d, dpm_args(y, groupsizes, X, B, Zall, nsave = 20L, alphamode = 2L))
  set.seed(5)
  first <- dpm_call(a)
  set.seed(5)
  second <- dpm_call(a)
  expect_identical(first, second)
  expect_false(identical(first, dpm_call(a)))
})

test_that("the progress line comes at every multiple of printevery, burn-in included", {
  runs <- list(list(printevery = 2L, burnin = 1L, nsave = 4L, lines = c(2, 4)),
               list(printevery = 1L, burnin = 2L, nsave = 1L, lines = 1:3),
               list(printevery = 10L, burnin = 3L, nsave = 4L, lines = integer(0)))
  for (run in runs) {
    a <- no_blocks(printevery = run$printevery, burnin = run$burnin, nsave = run$nsave)
    out <- capture.output(draws <- dpm_call(a))
    expect_identical(out, sprintf("Iteration:  %d", run$lines))
  }
})
