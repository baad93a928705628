# Tessaron's routines refuse, at entry and in one R error naming the
# argument, inputs that can only end badly: non-finite data and start values,
# sizes whose matrices newmat cannot count (given as counts that would wrap,
# so nothing of that size is ever made), start weights that leave a cluster
# mean of the first iteration without any subject or are negative, search
# settings under which no search starts, and non-positive shapes and rates
# of the sampler's Gamma laws. Nothing is printed
# (the fits run verbose), and the next valid call returns what it did before.

lmm_good <- lmm_small_args(verbose = 1, maxiter = 3)
lmm_n <- lmm_good$n

lasso_data <- lasso_three_clusters()
lasso_good <- with(lasso_data, lasso_args(y, X, Z, groupsizes, N = 3, mu = c(-3, 0, 3),
                                          lambda = 0.3, verbose = 1, maxiter = 2))

amm_good <- modifyList(amm_args(amm_data(nsubj = 20, nobs = 5), N = 2L),
                       list(verbose = 1, maxiter = 2L))

dpm_d <- dpm_data(q = 4, n = 3, p = 1, K = 1, m = 1, seed = 6)
dpm_good <- with(dpm_d, dpm_args(y, groupsizes, X, B, Zall, printevery = 1L, nsave = 2L))

test_that("R_lmmDPMEM refuses non-finite values, unstorable sizes, unformable means and weights, and unstartable searches", {
  cases <- c(
    nonfinite_cases(lmm_good, c("y", "X", "Zall", "Psi", "mu", "beta", "pi"),
                    c("alpha", "sigma2")),
    list(
      # 20 x 214748365 wraps to 4 in an int.
      refusal(sprintf("argument 4 (N) gives a posterior matrix of %d x 214748365 elements (n x N)", lmm_n),
              N = 214748365L),
      # 65535 x 65540 wraps to 196604; nvarpar and p keep every earlier test satisfied.
      refusal("argument 2 (n) gives a matrix of predicted random effects of 65535 x 65540 elements (nrandom x n)",
              n = 65540L, nrandom = 65535L, nvarpar = 2147450881L, p = 65535L),
      refusal("argument 6 (p) gives a fixed-effects system of 65537 x 65537 elements (p x p)",
              p = 65537L),
      refusal("argument 16 (groupsizes) gives subject 1 a marginal covariance of 65537 x 65537 elements",
              groupsizes = replace(lmm_good$groupsizes, 1, 65537), y = numeric(65537)),
      # A compact sequence: R never stores its three billion elements.
      refusal("argument 17 (y) has 3000000000 elements, more than a matrix can hold", y = 1:3e9),
      refusal("argument 23 (pi) has 4 weights > 0 after the merge of close start means but K = 5 and a weight of 0",
              pi = replace(lmm_good$pi, 5, 0)),
      negative_weight_case(lmm_good, 2)),
    search_setting_cases(lmm_good))
  expect_refusals(lmm_fit_raw, lmm_good, cases)
})

test_that("R_lmmLASSO refuses non-finite values and lambda, unstorable sizes, unformable means and weights, and unstartable searches", {
  cases <- c(
    # A NaN weight keeps its own message; Inf is the non-finite one here.
    nonfinite_cases(modifyList(lasso_good, list(pi = c(0.2, 0.3, 0.5))),
                    c("y", "X", "Zall", "Psi", "mu", "beta"), c("lambda", "sigma2")),
    list(
      refusal("argument 23 (pi) holds a non-finite value at element 2", pi = c(0.2, Inf, 0.5)),
      refusal("argument 24 (lambda) must be a finite number, not NaN", lambda = NaN),
      refusal("argument 4 (N) gives a posterior matrix of 36 x 119304648 elements (n x N)",
              N = 119304648L),
      refusal("argument 23 (pi) has 2 weights > 0 with lambda = 0 but K = 3 and a weight of 0",
              lambda = 0, pi = c(0.5, 0.5, 0)),
      # With lambda > 0 the first cut drops a negative weight like a zero one.
      negative_weight_case(lasso_good, 3, lambda = 0)),
    search_setting_cases(lasso_good),
    lapply(search_setting_cases(lasso_good),
           function(case) modifyList(case, list(set = c(case$set, list(lambda = 0))))))
  expect_refusals(lasso_call, lasso_good, cases)
})

test_that("R_ammDPMEM refuses non-finite values, unstorable sizes, unformable means and weights, and unstartable searches", {
  cases <- c(
    nonfinite_cases(amm_good, c("y", "Wu", "Wp", "B", "X", "Zall", "Psi", "mu", "beta", "betau",
                                "gamma", "pi"), c("alpha", "tau2", "sigma2")),
    list(
      refusal("argument 4 (N) gives a posterior matrix of 20 x 214748365 elements (n x N)",
              N = 214748365L),
      refusal("argument 32 (pi) has 1 weight > 0 after the merge of close start means but K = 2 and a weight of 0",
              pi = c(1, 0)),
      negative_weight_case(amm_good, 1)),
    search_setting_cases(amm_good))
  expect_refusals(amm_call, amm_good, cases)
})

test_that("R_DPMmodel refuses non-finite values and non-positive Gamma parameters of the blocks it runs, and unstorable sizes", {
  grid <- modifyList(dpm_good, list(alphamode = 3L))
  gamma <- modifyList(dpm_good, list(alphamode = 2L))
  # Every shape and rate of a Gamma law of the blocks dpm_good runs (and of
  # alpha's law in mode 2), at 0 and below in turn.
  laws <- c("asigma", "bsigma", "aR", "bR", "atau", "btau", "apsi", "bpsi", "aomega", "bomega",
            "aalpha", "balpha")
  gamma_cases <- lapply(seq_along(laws), function(i) {
    name <- laws[i]
    value <- if (i %% 2) 0 else -0.5
    set <- setNames(list(value), name)
    if (name %in% c("aalpha", "balpha")) set$alphamode <- 2L
    list(set = set, error = sprintf("argument %d (%s) must be > 0, not %s: it is the %s of a Gamma law",
                                    match(name, names(dpm_good)), name, format(value),
                                    if (startsWith(name, "a")) "shape" else "rate"))
  })
  cases <- c(
    nonfinite_cases(dpm_good, c("y", "xbeta", "zbbar", "bgamma", "zb", "X", "B", "Zall", "Kpen"),
                    c("sigma2start", "asigma", "bsigma", "aR", "bR", "m0", "atau", "btau", "apsi",
                      "bpsi", "aomega", "bomega", "mu0", "alphastart")),
    lapply(nonfinite_cases(grid, c("alphagrid", "alphaprior")),
           function(case) modifyList(case, list(set = c(case$set, list(alphamode = 3L))))),
    lapply(nonfinite_cases(gamma, character(0), c("aalpha", "balpha")),
           function(case) modifyList(case, list(set = c(case$set, list(alphamode = 2L))))),
    list(
      refusal("argument 26 (s0) must be a number or Inf, not NaN", s0 = NaN),
      refusal("argument 35 (s2mu) must be a number or Inf, not -Inf", s2mu = -Inf),
      refusal("argument 3 (ncomp) gives a vector of weights of 2147483647 x 1 elements (ncomp)",
              ncomp = .Machine$integer.max),
      # 3 x 1431655766 wraps to 2 in an int.
      refusal("argument 3 (ncomp) gives a matrix of atoms of 3 x 1431655766 elements (nranef x ncomp)",
              ncomp = 1431655766L, nranef = 3L),
      refusal("argument 5 (nranef) gives a random-effects precision of 65537 x 65537 elements (nranef x nranef)",
              nranef = 65537L),
      refusal("argument 4 (nfixed) gives a fixed-effects precision of 65537 x 65537 elements (nfixed x nfixed)",
              nfixed = 65537L),
      refusal("argument 42 (sigma2start) must be > 0, not 0", sigma2start = 0),
      refusal("argument 42 (sigma2start) must be > 0, not -1", sigma2start = -1)),
    gamma_cases)
  expect_refusals(dpm_call, dpm_good, cases, seed = 12)
})

test_that("values the routines give a meaning to, or never read, stay open", {
  quiet <- function(call, a) {
    value <- NULL
    invisible(capture.output(value <- call(a)))
    value
  }
  # The sampler reads no hyperparameter of a block that is switched off, and
  # an infinite prior variance is a flat prior.
  off <- with(dpm_data(q = 4, n = 3, p = 0, K = 0, m = 0, seed = 6), dpm_args(y, groupsizes))
  off[c("aR", "bR", "m0", "s0", "atau", "btau", "apsi", "mu0", "s2mu", "alphastart", "aalpha")] <- NA_real_
  off[c("bpsi", "aomega", "bomega", "balpha")] <- 0
  expect_identical(dim(quiet(dpm_call, off)), c(5L, 1L))
  # alpha's Gamma law is read in mode 2 only.
  expect_true(all(is.finite(quiet(dpm_call, modifyList(dpm_good, list(aalpha = 0, balpha = -1))))))
  flat <- quiet(dpm_call, modifyList(dpm_good, list(s0 = Inf, s2mu = Inf)))
  expect_true(all(is.finite(flat)))
  # R_ammDPMEM never uses arguments 18 and 21.
  expect_length(quiet(amm_call, modifyList(amm_good, list(`unused vector` = NaN, `unused matrix` = matrix(Inf)))), 19)
  # Tolerances of +-Inf mean never or always stop.
  f <- quiet(lmm_fit_raw, modifyList(lmm_good, list(tolouter = Inf)))
  expect_identical(f[[10]], 1)
  # A NaN reqmin passes, as the search itself lets it; a small kcount is the
  # caller's cap on the search.
  for (change in list(list(reqmin = NaN), list(kcount = 1L), list(kcount = 0L)))
    expect_true(is.finite(quiet(lmm_fit_raw, modifyList(lmm_good, change))[[15]]),
                info = names(change))
  # Starts the fit may recover from are not refused at entry: alpha <= 0
  # (here the fit of alpha = 0.5, to 1e-8), a negative sigma2 or Psi = -I
  # (here they meet a singular marginal covariance in the first step).
  for (alpha in c(0, -1))
    expect_equal(quiet(lmm_fit_raw, modifyList(lmm_good, list(alpha = alpha)))[[15]],
                 quiet(lmm_fit_raw, lmm_good)[[15]], tolerance = 1e-8)
  for (change in list(list(sigma2 = -1), list(Psi = -diag(2)))) {
    got <- tryCatch(quiet(lmm_fit_raw, modifyList(lmm_good, change)), error = conditionMessage)
    expect_false(is.character(got) && startsWith(got, "argument"), info = deparse(change))
  }
  # With lambda > 0 the first cut drops a negative weight like a zero one.
  cut <- quiet(lasso_call, modifyList(lasso_good, list(pi = c(0.6, 0.5, -0.1))))
  expect_true(is.finite(cut[[15]]))
})

test_that("start weights of 0 that the first iteration gets past are not refused", {
  quiet <- function(a) {
    value <- NULL
    invisible(capture.output(value <- lmm_fit_raw(a)))
    value
  }
  zero <- replace(lmm_good$pi, 5, 0)
  # Outside the first K means the empty component is never formed.
  expect_length(quiet(modifyList(lmm_good, list(pi = zero, K = 4L))), 19)
  # A start mean closer than 0.005 to another hands its weight over and
  # keeps 1e-100, so no weight is 0 when the means are formed.
  near <- lmm_good$mu
  near[, 4] <- near[, 5] + 0.001
  expect_length(quiet(modifyList(lmm_good, list(pi = replace(lmm_good$pi, 4, 0), mu = near))), 19)
})

test_that("a matrix-library failure is one R error naming the step, after the step's notice", {
  quiet <- list(verbose = 0)
  singular <- "met a singular matrix (newmat: matrix is singular)"
  # A start mean so far off that its posteriors underflow to 0: the data,
  # not the start weights, leave that component without subjects.
  far <- lmm_good$mu
  far[, 5] <- 1e4
  expect_matrix_failure(lmm_fit_raw, modifyList(lmm_good, c(quiet, list(mu = far))),
                        paste("the cluster-mean step for cluster 5", singular),
                        "Warning: Matrix summat is singular for cluster 5")
  expect_matrix_failure(lmm_fit_raw, modifyList(lmm_good, c(quiet, list(X = cbind(lmm_good$X[, 1], lmm_good$X[, 1])))),
                        paste("the fixed-effects step", singular))
  expect_matrix_failure(lmm_fit_raw, modifyList(lmm_good, c(quiet, list(Psi = matrix(0, 2, 2), sigma2 = 0))),
                        paste("the inversion of the marginal covariance of subject 1", singular))
  expect_matrix_failure(lasso_call, modifyList(lasso_good, c(quiet, list(lambda = 0, mu = matrix(c(-3, 0, 1e4), 1)))),
                        paste("the cluster-mean step for cluster 3", singular),
                        "Error: Matrix summat is singular for cluster 3")
  expect_matrix_failure(amm_call, modifyList(amm_good, c(quiet, list(mu = matrix(c(-1, 1e4), 1)))),
                        paste("the cluster-mean step for cluster 2", singular),
                        "Warning: Matrix ZVZmat is singular for cluster 2")
  # A spline block with neither data nor penalty.
  expect_matrix_failure(dpm_call, modifyList(dpm_good, list(B = matrix(0, 12, 1), Kpen = matrix(0, 1, 1))),
                        paste("the sampler's spline step", singular))
  invisible(capture.output(again <- lmm_fit_raw(lmm_good)))
  expect_length(again, 19)
})
