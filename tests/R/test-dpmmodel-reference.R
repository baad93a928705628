# The sampler against a transcription of its full conditionals written here in
# plain R from the model, drawing from R's own rnorm, rgamma, rbeta and runif
# in the documented order. From the same seed both must follow the same stream.

ref_rmvnorm <- function(mu, Sigma) {
  # Sequential conditioning, last component first.
  d <- length(mu)
  x <- numeric(d)
  x[d] <- rnorm(1, mu[d], sqrt(Sigma[d, d]))
  for (n in rev(seq_len(d - 1))) {
    later <- (n + 1):d
    s <- Sigma[n, later, drop = FALSE]
    A <- s %*% solve(Sigma[later, later, drop = FALSE])
    x[n] <- rnorm(1, mu[n] + sum(A * (x[later] - mu[later])), sqrt(Sigma[n, n] - sum(A * s)))
  }
  x
}

# Index of the draw from normalised weights pw with one uniform.
ref_pick <- function(pw) min(which(runif(1) <= cumsum(pw)), length(pw))

ref_from_logs <- function(lw) {
  w <- exp(lw - max(lw))
  w / sum(w)
}

ref_sampler <- function(a, niter) {
  p <- a$nfixed; K <- a$nspline; m <- a$nranef; q <- a$nsubj; S <- a$ncomp
  y <- a$y; X <- a$X; B <- a$B; Z <- a$Zall
  rows <- split(seq_len(a$ntot), rep(seq_len(q), trunc(a$groupsizes)))
  sigma2 <- a$sigma2start; tau2 <- 1; alpha <- a$alphastart
  Q <- rep(0, p); R <- rep(1, p)
  theta <- matrix(0, m, q); psi <- rep(1, m); mu <- rep(0, m); omega <- rep(1, m)
  lab <- rep(1, q); cnt <- c(q, rep(0, S - 1)); V <- rep(1, S); w <- rep(1 / S, S)
  xbeta <- a$xbeta; zbbar <- a$zbbar; bgamma <- a$bgamma; zb <- a$zb
  out <- NULL
  for (it in seq_len(niter)) {
    if (K > 0) {  # spline coefficients and their variance
      C <- solve(crossprod(B) / sigma2 + a$Kpen / tau2)
      gam <- ref_rmvnorm(C %*% crossprod(B, y - xbeta - zb) / sigma2, C)
      bgamma <- drop(B %*% gam)
      tau2 <- 1 / rgamma(1, 0.5 * (K - a$rankdef) + a$atau,
                         scale = 1 / (0.5 * sum(gam * (a$Kpen %*% gam)) + a$btau))
    }
    if (p > 0) {  # fixed effects and their hierarchical prior
      D <- diag(1 / R, p)
      C <- solve(D + crossprod(X) / sigma2)
      beta <- ref_rmvnorm(C %*% (D %*% Q + crossprod(X, y - bgamma - zb) / sigma2), C)
      xbeta <- drop(X %*% beta)
      for (j in seq_len(p)) {
        R[j] <- 1 / rgamma(1, a$aR + 0.5, scale = 1 / (0.5 * (beta[j] - Q[j])^2 + a$bR))
        v <- 1 / (1 / R[j] + 1 / a$s0)
        Q[j] <- rnorm(1, v * (beta[j] / R[j] + a$m0 / a$s0), sqrt(v))
      }
    }
    if (m > 0) {  # random effects, centred when a spline block is present
      e <- y - xbeta - bgamma
      P <- diag(1 / psi, m)
      b <- matrix(0, m, q)
      for (i in seq_len(q)) {
        Zi <- Z[rows[[i]], , drop = FALSE]
        C <- solve(P + crossprod(Zi) / sigma2)
        b[, i] <- ref_rmvnorm(C %*% (P %*% theta[, i] + crossprod(Zi, e[rows[[i]]]) / sigma2), C)
      }
      if (K > 0) {
        bbar <- rowMeans(b)
        b <- b - bbar
        zbbar <- drop(Z %*% bbar)
      }
      for (i in seq_len(q)) zb[rows[[i]]] <- Z[rows[[i]], , drop = FALSE] %*% b[, i]
    }
    rho <- rgamma(1, 0.5 * a$ntot + a$asigma,
                  scale = 1 / (0.5 * sum((y - xbeta - bgamma - zbbar - zb)^2) + a$bsigma))
    if (m > 0) {  # the mixture
      for (k in seq_len(m)) {
        omega[k] <- 1 / rgamma(1, a$aomega + 0.5 * q,
                               scale = 1 / (0.5 * sum((theta[k, ] - mu[k])^2) + a$bomega))
        v <- 1 / (q / omega[k] + 1 / a$s2mu)
        mu[k] <- rnorm(1, v * (sum(theta[k, ]) / omega[k] + a$mu0 / a$s2mu), sqrt(v))
        psi[k] <- 1 / rgamma(1, a$apsi + 0.5 * q,
                             scale = 1 / (0.5 * sum((b[k, ] - theta[k, ])^2) + a$bpsi))
      }
      Y <- matrix(0, m, S)
      for (j in seq_len(S)) for (k in seq_len(m)) {
        if (cnt[j] == 0) {
          Y[k, j] <- rnorm(1, mu[k], sqrt(omega[k]))
        } else {
          v <- 1 / (cnt[j] / psi[k] + 1 / omega[k])
          Y[k, j] <- rnorm(1, v * (sum(b[k, lab == j]) / psi[k] + mu[k] / omega[k]), sqrt(v))
        }
      }
      for (i in seq_len(q)) {
        lw <- log(w)
        for (k in seq_len(m)) lw <- lw + dnorm(b[k, i], Y[k, ], sqrt(psi[k]), log = TRUE)
        lab[i] <- ref_pick(ref_from_logs(lw))
      }
      cnt <- tabulate(lab, S)
      for (j in seq_len(S - 1)) V[j] <- rbeta(1, 1 + cnt[j], alpha + sum(cnt[(j + 1):S]))
      w <- V * cumprod(c(1, 1 - V[-S]))
      L <- sum(log(pmax(1 - V[seq_len(S - 1)], 1e-323)))
      if (a$alphamode == 2) alpha <- rgamma(1, S + a$aalpha - 1, scale = 1 / (a$balpha - L))
      if (a$alphamode == 3) {
        g <- a$alphagrid
        alpha <- g[ref_pick(ref_from_logs((S - 1) * log(g) + (g - 1) * L + log(a$alphaprior)))]
      }
      theta <- Y[, lab, drop = FALSE]
    }
    sigma2 <- 1 / rho
    out <- rbind(out, c(sigma2, if (p > 0) c(beta, Q, R), if (K > 0) c(gam, tau2),
                        if (m > 0) c(t(b), t(theta), psi, mu, omega, length(unique(lab)), alpha, lab)))
  }
  unname(out)
}

cases <- list(
  list(p = 2, K = 2, m = 2, S = 3, mode = 2L),
  list(p = 1, K = 0, m = 1, S = 4, mode = 3L),
  list(p = 0, K = 3, m = 2, S = 2, mode = 1L),
  list(p = 2, K = 2, m = 0, S = 3, mode = 2L),
  list(p = 0, K = 0, m = 3, S = 1, mode = 2L),
  list(p = 1, K = 2, m = 1, S = 5, mode = 3L)
)

test_that("the first iterations follow the transcription of the full conditionals", {
  niter <- 6L
  for (cs in cases) {
    info <- paste(names(cs), unlist(cs), collapse = " ")
    d <- dpm_data(q = 5, n = 4, p = cs$p, K = cs$K, m = cs$m, seed = 3)
    Kpen <- if (cs$K > 0) crossprod(diff(diag(cs$K))) + diag(0.01, cs$K) else NULL
    a <- with(d, dpm_args(y, groupsizes, X, B, Zall, Kpen, ncomp = as.integer(cs$S),
                          nsave = niter, alphamode = cs$mode, alphastart = 0.7, sigma2start = 2,
                          xbeta = rnorm(length(y), 0, 0.1), zbbar = rnorm(length(y), 0, 0.1),
                          bgamma = rnorm(length(y), 0, 0.1), zb = rnorm(length(y), 0, 0.1),
                          alphagrid = c(0.2, 0.7, 1.5, 4), alphaprior = c(1, 2, 2, 1)))
    set.seed(20)
    got <- dpm_call(a)
    next_got <- runif(1)
    set.seed(20)
    expected <- ref_sampler(a, niter)
    next_expected <- runif(1)
    expect_equal(got, expected, tolerance = 1e-9, info = info)
    expect_identical(next_got, next_expected, info = info)
  }
})
