# The predicted random effects and the leave-one-out scores of R_lmmDPMEM
# against a computation of their own from the returned estimates: the
# conditional normal law of each observation from the subject's full
# marginal covariance, and the CRPS by numerical integration.

d <- lmm_small_data()
args <- lmm_small_args(d)
fit <- lmm_fit(args)
subjects <- split(seq_along(d$y), rep(seq_along(d$groupsizes), d$groupsizes))

# The continuous ranked probability score of N(m, s^2) at y, as the integral
# of (F(x) - 1{x >= y})^2.
crps_integral <- function(y, m, s) {
  below <- integrate(function(x) pnorm(x, m, s)^2, -Inf, y, rel.tol = 1e-10)$value
  above <- integrate(function(x) pnorm(x, m, s, lower.tail = FALSE)^2, y, Inf, rel.tol = 1e-10)$value
  below + above
}

# For every observation and component: the mean and standard deviation of
# y_ij given the subject's other observations (the marginal law of a single
# observation), with V_i = Z_i Psi Z_i' + sigma2 I.
predictive_laws <- function(fit) {
  laws <- list()
  for (rows in subjects) {
    Zi <- d$Z[rows, , drop = FALSE]
    V <- Zi %*% fit$Psi %*% t(Zi) + fit$sigma2 * diag(length(rows))
    for (k in seq_along(fit$pi)) {
      mean <- as.vector(d$X[rows, , drop = FALSE] %*% fit$beta + Zi %*% fit$mu[, k])
      for (j in seq_along(rows)) {
        if (length(rows) == 1) {
          m <- mean; s2 <- V[1, 1]
        } else {
          w <- solve(V[-j, -j, drop = FALSE], V[-j, j])
          m <- mean[j] + sum(w * (d$y[rows[-j]] - mean[-j]))
          s2 <- V[j, j] - sum(w * V[-j, j])
        }
        laws[[length(laws) + 1]] <- c(y = d$y[rows[j]], m = m, s = sqrt(s2), pi = fit$pi[k])
      }
    }
  }
  as.data.frame(do.call(rbind, laws))
}

test_that("the three scores are the pi-weighted predictive scores over ntot", {
  laws <- predictive_laws(fit)
  ntot <- length(d$y)
  crps <- mapply(crps_integral, laws$y, laws$m, laws$s)
  expect_equal(fit$squared_error, sum(laws$pi * (laws$m - laws$y)^2) / ntot, tolerance = 1e-10)
  expect_equal(fit$log_score, sum(laws$pi * dnorm(laws$y, laws$m, laws$s, log = TRUE)) / ntot,
               tolerance = 1e-10)
  expect_equal(fit$crps, -sum(laws$pi * crps) / ntot, tolerance = 1e-8)
})

test_that("the scores are divided by the ntot argument", {
  a <- args
  a$ntot <- 2L * a$ntot
  twice <- lmm_fit(a)
  expect_identical(twice[c("squared_error", "log_score", "crps")],
                   lapply(fit[c("squared_error", "log_score", "crps")], `/`, 2))
  others <- setdiff(lmmdpmem_result_names, c("squared_error", "log_score", "crps"))
  expect_identical(twice[others], fit[others])
})

test_that("the predicted random effects are the posterior means mixed by pimat", {
  b <- sapply(seq_along(subjects), function(i) {
    rows <- subjects[[i]]
    Zi <- d$Z[rows, , drop = FALSE]
    V <- Zi %*% fit$Psi %*% t(Zi) + fit$sigma2 * diag(length(rows))
    G <- fit$Psi %*% t(Zi) %*% solve(V)
    work <- d$y[rows] - d$X[rows, , drop = FALSE] %*% fit$beta
    rowSums(sapply(seq_along(fit$pi), function(k) {
      fit$pimat[i, k] * (fit$mu[, k] + G %*% (work - Zi %*% fit$mu[, k]))
    }))
  })
  expect_equal(fit$b, b, tolerance = 1e-10)
})
