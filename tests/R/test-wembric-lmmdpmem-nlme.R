# With one component Wembric's R_lmmDPMEM is an ordinary linear mixed model
# fitted by maximum likelihood, which nlme fits independently.

suppressPackageStartupMessages(library(nlme))

cases <- list(
  list(q = 1, Psi = diag(1, 1), formula = ~ 1 | subject, seed = 3, sizes = 40),
  list(q = 2, Psi = diag(c(1, 0.2)), formula = ~ time | subject, seed = 3, sizes = 40))

for (case in cases) {
  test_that(sprintf("N = 1 gives lme's ML fit (q = %d)", case$q), {
    d <- wdpm_simulate(matrix(0, case$q, 1), case$sizes, each = 5, q = case$q,
                       Psi = case$Psi, seed = case$seed)
    # Unbalanced subjects: drop some rows of the later subjects.
    keep <- !(d$subject %% 3 == 0 & d$time >= 3)
    rows <- which(keep)
    d$y <- d$y[rows]; d$X <- d$X[rows, ]; d$Z <- d$Z[rows, , drop = FALSE]
    d$subject <- d$subject[rows]; d$time <- d$time[rows]
    d$groupsizes <- as.vector(table(d$subject))
    f <- wdpm_fit(d$y, d$X, d$Z, d$groupsizes, N = 1, mu = rep(0, case$q),
                  maxiter = 500, tolouter = 1e-10, tolinner = 1e-10)
    df <- data.frame(y = d$y, time = d$time, subject = factor(d$subject))
    m <- lme(y ~ time, random = case$formula, data = df, method = "ML",
             control = lmeControl(tolerance = 1e-10, msTol = 1e-10, msMaxIter = 500))
    # The fit reaches lme's maximum and does not pass it.
    expect_equal(f$loglik, as.numeric(logLik(m)), tolerance = 1e-3, scale = 1)
    expect_lte(f$loglik, as.numeric(logLik(m)) + 1e-6)
    expect_equal(f$pl, f$loglik)
    expect_equal(f$beta, unname(fixef(m)), tolerance = 1e-3, scale = 1)
    expect_equal(f$Psi, unname(matrix(getVarCov(m), case$q)), tolerance = 5e-3, scale = 1)
    expect_equal(f$sigma2, m$sigma^2, tolerance = 1e-3, scale = 1)
    # The one mean is centred into beta; the predictions are lme's BLUPs.
    expect_identical(f$mu, matrix(0, case$q, 1))
    expect_equal(f$b, unname(t(as.matrix(ranef(m)))), tolerance = 2e-3, scale = 1)
    expect_identical(f$pimat, matrix(1, length(d$groupsizes), 1))
    expect_identical(f$membership, rep(1, length(d$groupsizes)))
  })
}
