# With one component and the first q columns of X equal to Z, R_lmmDPMEM
# fits an ordinary linear mixed model by maximum likelihood: its estimates
# must be those of nlme::lme(method = "ML").
suppressPackageStartupMessages(library(nlme))

# Unbalanced longitudinal data: irregular visit times, 1 to 8 visits per
# subject, a subject-level covariate w beside the random intercept and slope.
irregular_data <- function(seed, subjects = 40) {
  set.seed(seed)
  sizes <- sample(2:8, subjects, replace = TRUE)
  sizes[5] <- 1
  subject <- rep(seq_len(subjects), sizes)
  t <- unlist(lapply(sizes, function(m) sort(runif(m, 0, 5))))
  w <- rnorm(subjects)[subject]
  b <- t(t(chol(matrix(c(0.6, 0.1, 0.1, 0.15), 2))) %*% matrix(rnorm(2 * subjects), 2))
  y <- 1 + 0.5 * t - 0.8 * w + b[subject, 1] + b[subject, 2] * t + rnorm(length(t), sd = 0.5)
  data.frame(y = y, t = t, w = w, s = factor(subject))
}

fit_like_lme <- function(dat, Z, X) {
  groupsizes <- as.vector(table(dat$s))
  lmm_fit(lmmdpmem_args(dat$y, X, Z, groupsizes, N = 1, mu = matrix(0, ncol(Z), 1),
                          pi = 1, reqmin = 1e-14, kcount = 100000L,
                          tolouter = 1e-10, tolinner = 1e-10, maxinner = 1000L))
}

test_that("one component gives the ML estimates of nlme", {
  dat <- irregular_data(5)
  control <- lmeControl(maxIter = 200, msMaxIter = 200, tolerance = 1e-12, msTol = 1e-12)
  cases <- list(
    slope = list(Z = cbind(1, dat$t), X = cbind(1, dat$t, dat$w),
                 lme = lme(y ~ t + w, random = ~ t | s, data = dat, method = "ML", control = control)),
    intercept = list(Z = matrix(1, nrow(dat), 1), X = cbind(1, dat$t, dat$w),
                     lme = lme(y ~ t + w, random = ~ 1 | s, data = dat, method = "ML", control = control)))
  for (case in names(cases)) {
    m <- cases[[case]]$lme
    fit <- fit_like_lme(dat, cases[[case]]$Z, cases[[case]]$X)
    psi <- unclass(getVarCov(m))
    attributes(psi) <- list(dim = dim(psi))
    expect_equal(fit$beta, unname(fixef(m)), tolerance = 5e-5, info = case)
    expect_equal(fit$Psi, psi, tolerance = 5e-4, info = case)
    expect_equal(fit$sigma2, m$sigma^2, tolerance = 1e-4, info = case)
    expect_equal(fit$loglik, as.numeric(logLik(m)), tolerance = 1e-6, scale = 1, info = case)
    expect_identical(fit$pl, fit$loglik)
    expect_identical(fit$mu, matrix(0, ncol(cases[[case]]$Z), 1))
    # the predicted random effects are nlme's best linear unbiased predictors
    expect_equal(unname(t(fit$b)), unname(as.matrix(ranef(m))), tolerance = 1e-3, info = case)
  }
})
