# Wembric's routines refuse, at entry and in one R error naming the argument,
# inputs that can only end badly: non-finite data and start values, sizes
# whose matrices newmat cannot count (given as counts that would wrap, so
# nothing of that size is ever made), start weights that leave a cluster
# mean of the first iteration without any subject or can only make NaN, and
# search settings under which no search starts. Nothing is printed, and
# the next valid call returns what it did before.

wref_data <- wfus_simulate(matrix(c(-2, 2), 1), c(3, 3), seed = 7)
wref_mu <- matrix(c(-2, 0, 2), 1)
dpm_good_w <- wdpm_args(wref_data$y, wref_data$X, wref_data$Z, wref_data$groupsizes, N = 3,
                        mu = c(-2, 0, 2), maxiter = 3)
lasso_good_w <- wfus_args(wref_data, wref_mu, lambda = 0.1, maxiter = 3L)
empty_good_w <- wfus_args(wref_data, wref_mu, maxiter = 3L)
wref_n <- length(wref_data$groupsizes)

# Every Wembric fit allocates an n x maxiter history at set-up: 6 x 715827883
# wraps to 2 in an int.
history_case <- refusal(
  sprintf("argument 8 (maxiter) gives a membership history of %d x 715827883 elements (n x maxiter)",
          wref_n), maxiter = 715827883L)

test_that("R_lmmDPMEM refuses non-finite values, unstorable sizes, unformable means and negative weights", {
  cases <- c(
    nonfinite_cases(dpm_good_w, c("y", "X", "Zall", "Psi", "mumat", "beta", "pi"),
                    c("alpha", "sigma2")),
    list(
      history_case,
      refusal("argument 5 (p) gives a fixed-effects system of 65537 x 65537 elements (p x p)",
              p = 65537L),
      refusal("argument 19 (pi) has 2 weights > 0 after the merge of close start means but K = 3 and a weight of 0",
              pi = c(0.5, 0, 0.5)),
      negative_weight_case(dpm_good_w, 3)))
  expect_refusals(wdpm_call, dpm_good_w, cases)
})

test_that("R_lmmLASSO refuses non-finite values and lambda, unstorable sizes and unstartable searches", {
  cases <- c(
    # A NaN weight keeps its own message; Inf is the non-finite one here.
    nonfinite_cases(lasso_good_w, c("y", "X", "Zall", "Psi", "mumat", "beta"),
                    c("lambda", "sigma2")),
    list(
      refusal("argument 22 (pi) holds a non-finite value at element 3", pi = c(0.5, 0.5, Inf)),
      refusal("argument 23 (lambda) must be a finite number, not NaN", lambda = NaN),
      history_case,
      refusal(sprintf("argument 3 (N) gives a posterior matrix of %d x 715827883 elements (n x N)", wref_n),
              N = 715827883L, K = 3L)),
    # A negative weight is cut like a zero one before the first E-step.
    search_setting_cases(lasso_good_w))
  expect_refusals(wfus_call, lasso_good_w, cases)
})

test_that("R_lmmEMPTY refuses non-finite values, unstorable sizes, unformable means and weights, and unstartable searches", {
  cases <- c(
    nonfinite_cases(empty_good_w, c("y", "X", "Zall", "Psi", "mu", "beta"), "sigma2"),
    list(
      refusal("argument 22 (pi) holds a non-finite value at element 1", pi = c(Inf, 0.5, 0.5)),
      history_case,
      refusal("argument 16 (y) has 3000000000 elements, more than a matrix can hold", y = 1:3e9),
      refusal("argument 22 (pi) holds 0 at element 2, a component the first iteration keeps",
              pi = c(0.5, 0, 0.5)),
      negative_weight_case(empty_good_w, 2)),
    search_setting_cases(empty_good_w))
  expect_refusals(wfus_call, empty_good_w, cases)
})

test_that("a start weight of 0 that the first iteration gets past is not refused", {
  quiet <- function(call, a) {
    value <- NULL
    invisible(capture.output(value <- call(a)))
    value
  }
  # R_lmmEMPTY keeps only the first n components: a 0 behind them is dropped.
  n <- wref_n
  wide <- wfus_args(wref_data, matrix(c(seq(-2, 2, length.out = n), 5), 1),
                    pi = c(rep(1 / n, n), 0), maxiter = 3L)
  expect_length(quiet(wfus_call, wide), 17)
  # R_lmmLASSO cuts components of weight 0 before its first E-step.
  expect_length(quiet(wfus_call, modifyList(lasso_good_w, list(pi = c(0.5, 0, 0.5)))), 18)
  # In R_lmmDPMEM a component outside the first K is never formed.
  expect_length(quiet(wdpm_call, modifyList(dpm_good_w, list(pi = c(0.5, 0.5, 0), K = 2L))), 19)
})

test_that("a matrix-library failure is one R error naming the step, after the step's notice", {
  singular <- "the cluster-mean step for cluster 3 met a singular matrix (newmat: matrix is singular)"
  # A start mean so far off that its posteriors underflow to 0: the data,
  # not the start weights, leave that component without subjects.
  far <- matrix(c(-2, 2, 1e4), 1)
  expect_matrix_failure(wdpm_call, modifyList(dpm_good_w, list(mumat = far)), singular,
                        "Warning: Matrix summat is singular for cluster 3")
  expect_matrix_failure(wfus_call, modifyList(lasso_good_w, list(mumat = far, lambda = 0)), singular,
                        "Error: Matrix summat is singular for cluster 3")
  expect_matrix_failure(wfus_call, modifyList(empty_good_w, list(mu = far)), singular,
                        "Warning: Matrix summat is singular for cluster 3")
  expect_length(wfus_run(empty_good_w)$raw, 17)
})
