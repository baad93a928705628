# Repeated calls of R_lmmDPMEM, through every way out of a call, leave no
# memory behind: neither R objects nor the C++ working storage of the fit.

set.seed(4)
big <- simulate_clusters(lmm_three_means, c(20, 20, 20), times = 0:7)
big_args <- function(...) {
  lmmdpmem_args(big$y, big$X, big$Z, big$groupsizes, N = 3,
                mu = lmmdpmem_start_means(big$y, big$X, big$Z, big$groupsizes, 3), ...)
}
wide <- big
wide$y <- wide$y * 1e4

# One call of each way out: a result, the decrease error after a whole
# iteration, the matrix library's singular-matrix error inside the mean step,
# groupsizes rejected while the data are cut, the vec2col error, and an
# argument rejected at entry.
exits <- list(
  result = big_args(maxiter = 1L, maxinner = 2L, kcount = 100L),
  decrease = lmmdpmem_args(wide$y, wide$X, wide$Z, wide$groupsizes, N = 1,
                           mu = matrix(0, 2, 1), kcount = 1L, maxinner = 1L),
  singular = within(big_args(maxiter = 1L), mu[, 3] <- 1e4),
  groupsizes = within(big_args(), groupsizes[1] <- groupsizes[1] + 1),
  vec2col = within(big_args(), pi <- matrix(pi)),
  entry = within(big_args(), nvarpar <- 3L))

call_all <- function() {
  for (a in exits) tryCatch(lmm_fit_raw(a), error = function(e) NULL)
}

test_that("every way out of the call works as expected", {
  outcome <- vapply(exits, function(a) {
    out <- capture.output(r <- tryCatch(lmm_fit_raw(a), error = conditionMessage))
    if (is.list(r)) "result" else r
  }, "")
  expect_identical(outcome[["result"]], "result")
  expect_identical(outcome[["decrease"]], "Penalized loglikelihood is decreasing!\n")
  expect_match(outcome[["singular"]], "singular")
  expect_match(outcome[["groupsizes"]], "groupsizes add up")
  expect_identical(outcome[["vec2col"]], "Argument of vec2col is a matrix\n")
  expect_match(outcome[["entry"]], "nvarpar")
})

test_that("200 rounds of calls do not grow memory", {
  quiet <- function(f) invisible(capture.output(f()))
  expect_no_warning(quiet(function() for (i in 1:20) call_all()))  # warm-up
  gc(); gc()
  cells_before <- gc()[, "used"]
  rss_before <- lmm_resident_kb()
  expect_no_warning(quiet(function() for (i in 1:200) call_all()))
  gc(); gc()
  cells_after <- gc()[, "used"]
  rss_after <- lmm_resident_kb()
  expect_true(all(cells_after - cells_before < 1000),
              info = paste(cells_after - cells_before, collapse = " "))
  # One call keeps about 60 kB of per-subject storage: a leak of it would
  # add some 12 MB per exit over 200 rounds.
  skip_if(sanitized, "resident memory under AddressSanitizer")
  expect_lt(rss_after - rss_before, 2048)
})
