# Wembric's R_lmmDPMEM: the 19-element result list against independent
# computations, known clusters, and the component steps seen in the result.

three <- wdpm_simulate(c(-4, 0, 4), c(15, 15, 15))
three_args <- wdpm_args(three$y, three$X, three$Z, three$groupsizes, N = 5,
                        mu = c(-5, -2, 0, 2, 5))
three_run <- wdpm_run(three_args)
three_fit <- three_run$fit

test_that("the list has 19 elements tagged by kind, shaped by n, N, p, q and t", {
  fit <- three_run$fit
  expect_type(fit, "list")
  expect_length(fit, 19)
  expect_identical(three_run$tags, wdpm_tags)
  for (i in seq_along(fit)) {
    expect_type(fit[[i]], "double")
    switch(wdpm_tags[i],
           Skalar = {
             expect_length(fit[[i]], 1)
             expect_null(attributes(fit[[i]]))
           },
           Vektor = expect_null(attributes(fit[[i]])),
           Matrix = expect_identical(names(attributes(fit[[i]])), "dim"))
  }
  f <- three_fit
  n <- 45; N <- 5; t <- ncol(f$history)
  expect_equal(dim(f$pimat), c(n, N))
  expect_length(f$pi, N)
  expect_length(f$v, N)
  expect_equal(dim(f$history), c(n, t))
  expect_length(f$membership, n)
  expect_equal(dim(f$mu), c(1, N))
  expect_length(f$beta, 2)
  expect_equal(dim(f$b), c(1, n))
  expect_equal(dim(f$Psi), c(1, 1))
  expect_equal(dim(f$L), c(1, 1))
  # t is the number of "Outer loop" lines; the list has no count of its own.
  expect_identical(length(wdpm_iterations(three_run$printed)), t)
})

test_that("the elements agree with each other", {
  f <- three_fit
  expect_identical(f$v[length(f$v)], 1)
  expect_identical(f$membership, f$history[, ncol(f$history)])
  expect_true(all(f$history %in% seq_along(f$pi)))
  expect_identical(f$pl, f$loglik + f$penalty)
  expect_identical(f$K, as.double(sum(f$pi > 1e-10)))
  # Membership is the position of each subject's largest posterior probability.
  expect_identical(f$membership, as.double(max.col(f$pimat, ties.method = "last")))
  expect_equal(rowSums(f$pimat), rep(1, 45), tolerance = 1e-12)
  # The weights are the stick-breaking weights of the fractions v.
  expect_equal(f$pi, pmax(f$v * cumprod(c(1, 1 - f$v[-length(f$v)])), 1e-323), tolerance = 1e-12)
})

test_that("the fitted quantities match their formulas computed afresh", {
  f <- three_fit
  expect_equal(f$Psi, f$L %*% t(f$L), tolerance = 1e-14)
  expect_identical(f$L[upper.tri(f$L)], numeric(0))
  expect_equal(f$loglik, wdpm_loglik(three, f), tolerance = 1e-10)
  expect_equal(f$penalty, wdpm_penalty(f), tolerance = 1e-12)
  expect_equal(f$b, wdpm_predict(three, f), tolerance = 1e-10)
  expect_equal(c(f$squared_error, f$log_score, f$crps), wdpm_scores(three, f), tolerance = 1e-10)
  # The centring leaves the weighted mean of the cluster means at 0.
  expect_equal(sum(f$pi[seq_len(f$K)] * f$mu[1, seq_len(f$K)]), 0, tolerance = 1e-10)
})

test_that("the scores are divided by the ntot argument", {
  f <- wdpm_fit(three$y, three$X, three$Z, three$groupsizes, N = 5, mu = c(-5, -2, 0, 2, 5),
                ntot = 2 * length(three$y))
  expect_equal(c(f$squared_error, f$log_score, f$crps),
               c(three_fit$squared_error, three_fit$log_score, three_fit$crps) / 2,
               tolerance = 1e-14)
})

test_that("three well separated clusters are recovered from five components", {
  f <- three_fit
  expect_identical(f$K, 3)
  # Each true cluster maps onto one fitted component of its own.
  tab <- table(three$cluster, f$membership)
  expect_identical(dim(tab), c(3L, 3L))
  expect_identical(sum(apply(tab, 1, max)), 45L)
  # The intercept carries the mean level, the cluster means the departures.
  expect_equal(sort(f$beta[1] + f$mu[1, 1:3]), 1 + c(-4, 0, 4), tolerance = 0.05)
  expect_equal(f$beta[2], 0.5, tolerance = 0.05)
  expect_equal(sort(f$pi[1:3]), rep(1 / 3, 3), tolerance = 0.1)
  expect_equal(f$sigma2, 0.25, tolerance = 0.2)
})

test_that("clusters in random intercepts and slopes are recovered (q = 2)", {
  d <- wdpm_simulate(cbind(c(-3, -0.5), c(3, 0.5)), c(20, 20), q = 2,
                     Psi = diag(c(0.1, 0.01)), seed = 5)
  f <- wdpm_fit(d$y, d$X, d$Z, d$groupsizes, N = 4,
                mu = cbind(c(-4, -1), c(-1, 0), c(1, 0), c(4, 1)))
  expect_identical(f$K, 2)
  tab <- table(d$cluster, f$membership)
  expect_identical(sum(apply(tab, 1, max)), 40L)
  expect_identical(dim(tab), c(2L, 2L))
  expect_equal(f$mu[, 1] - f$mu[, 2], c(6, 1), tolerance = 0.1)
  expect_identical(f$mu[, 3:4], matrix(0, 2, 2))
  expect_equal(f$Psi, f$L %*% t(f$L), tolerance = 1e-14)
  expect_identical(f$L[1, 2], 0)
  expect_equal(f$loglik, wdpm_loglik(d, f), tolerance = 1e-10)
  expect_equal(f$b, wdpm_predict(d, f), tolerance = 1e-10)
  expect_equal(c(f$squared_error, f$log_score, f$crps), wdpm_scores(d, f), tolerance = 1e-10)
})

test_that("maxiter = 1 runs one outer iteration", {
  f <- wdpm_fit(three$y, three$X, three$Z, three$groupsizes, N = 5,
                mu = c(-5, -2, 0, 2, 5), maxiter = 1)
  expect_identical(dim(f$history), c(45L, 1L))
  expect_identical(f$membership, f$history[, 1])
})

test_that("a bound K below N leaves the other means at exactly 0", {
  for (K in c(0, 1, 3)) {
    f <- wdpm_fit(three$y, three$X, three$Z, three$groupsizes, N = 4, K = K,
                  mu = c(-5, -1, 1, 5), maxiter = 1)
    expect_identical(f$mu[1, seq_len(4 - K) + K], rep(0, 4 - K), info = paste("K =", K))
  }
})

test_that("with K = 0 no mean is estimated and beta is the GLS fit with all means at 0", {
  f <- wdpm_fit(three$y, three$X, three$Z, three$groupsizes, N = 4, K = 0,
                mu = c(-5, -1, 1, 5), maxiter = 1, tolinner = 1e-10)
  expect_identical(f$mu, matrix(0, 1, 4))
  A <- 0; r <- 0
  for (rows in wdpm_rows(three$groupsizes)) {
    W <- t(three$X[rows, ]) %*% solve(wdpm_V(three$Z[rows, , drop = FALSE], f$Psi, f$sigma2))
    A <- A + W %*% three$X[rows, ]
    r <- r + W %*% three$y[rows]
  }
  expect_equal(f$beta, unname(drop(solve(A, r))), tolerance = 1e-6)
})

test_that("start means closer than 0.005 are merged in the first iteration; 0.005 apart are not", {
  cases <- list(list(gap = 0.004, merged = TRUE), list(gap = 0.005, merged = FALSE),
                list(gap = 0.006, merged = FALSE))
  for (case in cases) {
    f <- wdpm_fit(three$y, three$X, three$Z, three$groupsizes, N = 3,
                  mu = c(-4, 0, case$gap), maxiter = 1)
    # The merged component enters the E-step with weight 1e-100 and is moved
    # behind the others, so its posterior column is negligible and last.
    tiny <- max(f$pimat[, 3]) < 1e-80
    expect_identical(tiny, case$merged, info = paste("gap", case$gap))
  }
})

test_that("a subject with a single observation is scored by its marginal law", {
  d <- wdpm_simulate(c(-3, 3), c(8, 8), each = 3, seed = 11)
  # Subjects 1 and 9 keep only their first observation.
  keep <- !(d$subject %in% c(1, 9) & d$time > 0)
  d$y <- d$y[keep]; d$X <- d$X[keep, ]; d$Z <- d$Z[keep, , drop = FALSE]
  d$groupsizes <- as.vector(table(d$subject[keep]))
  f <- wdpm_fit(d$y, d$X, d$Z, d$groupsizes, N = 3, mu = c(-3, 0, 3))
  expect_true(all(is.finite(c(f$squared_error, f$log_score, f$crps))))
  expect_equal(c(f$squared_error, f$log_score, f$crps), wdpm_scores(d, f), tolerance = 1e-10)
  expect_equal(f$b, wdpm_predict(d, f), tolerance = 1e-10)
})
