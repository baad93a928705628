# With lambda = 0 and a single component the fusion fit is an ordinary linear
# mixed model: its estimates and log-likelihood are those of nlme's ML fit.

lme_cases <- list(
  list(name = "random intercept and slope, one more fixed effect", q = 2, seed = 11,
       formula = ~ t | s),
  list(name = "random intercept only", q = 1, seed = 12, formula = ~ 1 | s))

for (case in lme_cases) {
  test_that(paste("lambda = 0 and N = 1 reduce to nlme::lme(method = 'ML'):", case$name), {
    set.seed(case$seed)
    q <- case$q
    Psi <- if (q == 2) matrix(c(0.5, 0.1, 0.1, 0.2), 2) else matrix(0.5)
    d <- lasso_simulate(matrix(c(1, 0.5)[seq_len(q)], q), 40, Psi = Psi, sigma2 = 0.3)
    x <- rnorm(length(d$y))
    y <- d$y + 0.7 * x + if (q == 1) 0.4 * d$time else 0
    X <- cbind(1, d$time, x)  # its first q columns are Zall
    Z <- X[, seq_len(q), drop = FALSE]
    a <- lasso_args(y, X, Z, d$groupsizes, N = 1, mu = rep(0.3, q), lambda = 0,
                    reqmin = 1e-12, tolouter = 1e-9, tolinner = 1e-9)
    r <- lasso_run(a)
    f <- r$fit

    df <- data.frame(y = y, t = d$time, x = x, s = factor(d$subject))
    m <- nlme::lme(y ~ t + x, random = case$formula, data = df, method = "ML",
                   control = nlme::lmeControl(tolerance = 1e-10, msTol = 1e-10))
    expect_equal(f$beta, unname(nlme::fixef(m)), tolerance = 1e-5)
    expect_equal(f$Psi, unname(matrix(nlme::getVarCov(m), q)), tolerance = 1e-3)
    expect_equal(f$sigma2, m$sigma^2, tolerance = 1e-4)
    expect_equal(f$loglik, as.numeric(logLik(m)), tolerance = 1e-7)
    expect_equal(f$b, unname(t(as.matrix(nlme::ranef(m)))), tolerance = 1e-3)

    # One component: every posterior is 1, its weight is 1, the centring
    # moves its mean into beta, and there is no penalty.
    expect_identical(f$pimat, matrix(1, 40, 1))
    expect_identical(f$pi, 1)
    expect_identical(f$membership, rep(1, 40))
    expect_equal(as.vector(f$mu), rep(0, q), tolerance = 1e-12)
    expect_identical(f$penalty, 0)
    expect_identical(f$pl, f$loglik)
    expect_identical(f$K, 1)
    expect_identical(r$out, character(0))

    pieces <- lasso_pieces(y, X, Z, d$groupsizes)
    loo <- lasso_loo(f, pieces, length(y))
    expect_equal(c(f$squared_error, f$log_score, f$crps), loo, tolerance = 1e-10)
  })
}
