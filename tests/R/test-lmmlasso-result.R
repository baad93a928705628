# The 16-element result list: its kind tags, the shapes after the components
# have been cut, and the identities between its elements.

set.seed(21)
res_data <- lasso_simulate(cbind(c(-1.5, 0.3), c(1.5, -0.3)), c(12, 18))
res_start <- cbind(c(-1.5, 0.3), c(-1.49, 0.3), c(1.5, -0.3), c(1.4, -0.25))
res_lambda <- 0.4
res_args <- with(res_data, lasso_args(y, X, Z, groupsizes, N = 4, mu = res_start,
                                      lambda = res_lambda, maxiter = 100))
res_fit <- lasso_run(res_args)$fit
res_pieces <- with(res_data, lasso_pieces(y, X, Z, groupsizes))

test_that("the list has 16 elements tagged by kind, sized by the final N", {
  fit <- lasso_call(res_args)
  expect_type(fit, "list")
  expect_identical(names(fit), lasso_result_tags)
  f <- lasso_named(fit)
  n <- 30
  N <- length(f$pi)
  expect_true(N < 4)
  expect_identical(length(f$membership), as.integer(n))
  expect_identical(dim(f$pimat), c(30L, N))
  expect_identical(length(f$beta), 2L)
  expect_identical(dim(f$mu), c(2L, N))
  expect_identical(dim(f$b), c(2L, 30L))
  expect_identical(dim(f$Psi), c(2L, 2L))
  for (s in c("sigma2", "K", "iterations", "squared_error", "log_score", "crps",
              "pl", "loglik", "penalty"))
    expect_identical(length(f[[s]]), 1L, info = s)
  expect_identical(f, res_fit)  # the same call gives the same fit
})

test_that("the elements agree with each other and with independent recomputations", {
  f <- res_fit
  N <- length(f$pi)
  expect_identical(f$K, as.numeric(N))  # with lambda > 0, K is the count after the cut
  expect_true(f$iterations >= 1 && f$iterations <= 100 && f$iterations == round(f$iterations))
  expect_equal(rowSums(f$pimat), rep(1, 30), tolerance = 1e-14)
  expect_equal(f$pi, colSums(f$pimat) / 30, tolerance = 1e-14)
  expect_identical(f$membership, as.numeric(max.col(f$pimat, ties.method = "last")))
  expect_equal(f$penalty, sum(lasso_pair_distances(f$mu)), tolerance = 1e-14)
  # The penalised log-likelihood subtracts the weighted penalty, not element 15.
  expect_equal(f$pl, f$loglik - res_lambda * sqrt(2 * N) * f$penalty, tolerance = 1e-14)
  expect_equal(f$loglik, lasso_loglik(f, res_pieces), tolerance = 1e-10)
  expect_equal(as.vector(f$mu %*% f$pi), c(0, 0), tolerance = 1e-10)
  expect_equal(f$b, lasso_ranef(f, res_pieces), tolerance = 1e-10)
  expect_equal(c(f$squared_error, f$log_score, f$crps),
               lasso_loo(f, res_pieces, length(res_data$y)), tolerance = 1e-10)
  expect_equal(f$Psi, t(f$Psi))
  expect_true(all(eigen(f$Psi)$values > 0) && f$sigma2 > 0)
})

test_that("the scores are divided by the ntot argument, not by the number of rows", {
  a <- res_args
  a$ntot <- 2L * a$ntot
  f <- lasso_named(lasso_call(a))
  expect_equal(c(f$squared_error, f$log_score, f$crps),
               c(res_fit$squared_error, res_fit$log_score, res_fit$crps) / 2, tolerance = 1e-14)
})
