# Calling Tessaron's R_lmmLASSO from the tests with named inputs.

# What the 16 elements of the result list hold, in order, and their kinds.
lasso_result_names <- routine_result_names$tessaron$R_lmmLASSO
lasso_result_tags <- c("Vektor", "Vektor", "Matrix", "Vektor", "Matrix", "Matrix",
                       "Matrix", rep("Skalar", 9))

# The argument list from named inputs. mu is the q x N matrix of start means.
lasso_args <- function(y, X, Z, groupsizes, N, mu, lambda, pi = rep(1 / N, N),
                       maxiter = 200, maxinner = 20, reqmin = 1e-10, ...) {
  # The defaults of the stick-breaking fit's builder (demo/lmmdpmem.R), with
  # lambda in the place of alpha.
  a <- lmmdpmem_args(y, X, Z, groupsizes, N, mu, pi = pi, alpha = lambda, maxiter = maxiter,
                     maxinner = maxinner, reqmin = reqmin, ...)
  names(a)[names(a) == "alpha"] <- "lambda"
  routine_list("tessaron", "R_lmmLASSO", a)
}

lasso_call <- function(args) routine_call("tessaron", "R_lmmLASSO", args, named = FALSE)

# The fit with its elements named.
lasso_named <- function(fit) {
  names(fit) <- lasso_result_names
  fit
}

# The fit and what it printed.
lasso_run <- function(args) {
  fit <- NULL
  out <- capture.output(fit <- lasso_call(args))
  list(fit = lasso_named(fit), out = out)
}

# Subjects in clusters of random intercept and slope: subject i of cluster k
# follows b_i0 + b_i1 t, b_i ~ N(means[, k], Psi), observed at `times` with
# N(0, sigma2) errors. X = Z = (1, t).
lasso_simulate <- function(means, sizes, times = 0:4, Psi = diag(c(0.05, 0.01)),
                           sigma2 = 0.2) {
  cluster <- rep(seq_len(ncol(means)), sizes)
  n <- length(cluster)
  q <- nrow(means)
  L <- t(chol(as.matrix(Psi)))
  b <- means[, cluster, drop = FALSE] + L %*% matrix(rnorm(q * n), q)
  t <- rep(times, n)
  subject <- rep(seq_len(n), each = length(times))
  Z <- if (q == 1) matrix(1, length(t), 1) else cbind(1, t)
  y <- rowSums(Z * t(b[, subject, drop = FALSE])) + rnorm(length(t), sd = sqrt(sigma2))
  list(y = y, X = Z, Z = Z, groupsizes = rep(length(times), n), cluster = cluster,
       subject = subject, time = t)
}

# Distance of every pair of columns of M, h = 2..N outer, l = 1..h-1 inner.
lasso_pair_distances <- function(M) {
  M <- as.matrix(M)
  d <- numeric(0)
  if (ncol(M) >= 2)
    for (h in 2:ncol(M)) for (l in seq_len(h - 1)) d <- c(d, sqrt(sum((M[, h] - M[, l])^2)))
  d
}

# Independent recomputations from a returned fit (named), the data and the
# design: the observed-data log-likelihood, the predicted random effects and
# the leave-one-out scores, each formed from the marginal covariances.
lasso_pieces <- function(y, X, Z, groupsizes) {
  X <- as.matrix(X)
  Z <- as.matrix(Z)
  rows <- split(seq_along(y), rep(seq_along(groupsizes), groupsizes))
  lapply(rows, function(r) list(y = y[r], X = X[r, , drop = FALSE], Z = Z[r, , drop = FALSE]))
}

lasso_loglik <- function(fit, pieces) {
  mu <- as.matrix(fit$mu)
  sum(vapply(pieces, function(s) {
    V <- s$Z %*% fit$Psi %*% t(s$Z) + fit$sigma2 * diag(length(s$y))
    dens <- vapply(seq_len(ncol(mu)), function(k)
      mvtnorm::dmvnorm(s$y, as.vector(s$X %*% fit$beta + s$Z %*% mu[, k]), V), 0)
    log(sum(fit$pi * dens))
  }, 0))
}

lasso_ranef <- function(fit, pieces) {
  mu <- as.matrix(fit$mu)
  sapply(seq_along(pieces), function(i) {
    s <- pieces[[i]]
    V <- s$Z %*% fit$Psi %*% t(s$Z) + fit$sigma2 * diag(length(s$y))
    G <- fit$Psi %*% t(s$Z) %*% solve(V)
    r <- s$y - s$X %*% fit$beta
    Reduce(`+`, lapply(seq_len(ncol(mu)), function(k)
      fit$pimat[i, k] * (mu[, k] + G %*% (r - s$Z %*% mu[, k]))))
  })
}

# Squared error, log score and the positively oriented CRPS
# -s (z (2 Phi(z) - 1) + 2 phi(z) - 1/sqrt(pi)) (Gneiting and Raftery 2007)
# of each observation's normal law given the subject's other observations,
# weighted by pi and divided by ntot.
lasso_loo <- function(fit, pieces, ntot) {
  mu <- as.matrix(fit$mu)
  S <- c(0, 0, 0)
  for (s in pieces) {
    V <- s$Z %*% fit$Psi %*% t(s$Z) + fit$sigma2 * diag(length(s$y))
    for (j in seq_along(s$y)) {
      for (k in seq_len(ncol(mu))) {
        mean <- as.vector(s$X %*% fit$beta + s$Z %*% mu[, k])
        m <- mean[j] + V[j, -j] %*% solve(V[-j, -j], s$y[-j] - mean[-j])
        sd <- sqrt(V[j, j] - V[j, -j] %*% solve(V[-j, -j], V[-j, j]))
        z <- (s$y[j] - m) / sd
        crps <- -sd * (z * (2 * pnorm(z) - 1) + 2 * dnorm(z) - 1 / sqrt(pi))
        S <- S + fit$pi[k] * c((m - s$y[j])^2, dnorm(s$y[j], m, sd, log = TRUE), crps)
      }
    }
  }
  S / ntot
}

# Random intercepts in three clusters at -3, 0 and 3, with start means in
# pairs around them: a small data set on which the fusion works quickly.
lasso_three_clusters <- function(seed = 31) {
  set.seed(seed)
  lasso_simulate(matrix(c(-3, 0, 3), 1), c(12, 12, 12), Psi = matrix(0.1), sigma2 = 0.3)
}
lasso_three_starts <- c(-3.2, -2.8, 0.2, -0.2, 3.2, 2.8)

# The console text of a call, byte for byte, and its fit (NULL after an error,
# whose message is returned as well).
lasso_printed <- function(args) {
  file <- tempfile()
  on.exit(unlink(file))
  fit <- NULL
  error <- NULL
  sink(file)
  tryCatch(fit <- lasso_call(args), error = function(e) error <<- conditionMessage(e),
           finally = sink())
  text <- if (file.size(file) > 0) readChar(file, file.size(file), useBytes = TRUE) else ""
  list(text = text, lines = strsplit(text, "\n", fixed = TRUE)[[1]],
       fit = if (is.null(fit)) NULL else lasso_named(fit), error = error)
}
