# Wembric's stick-breaking mixture fit R_lmmDPMEM from named inputs, data
# simulated with known clusters, and independent computations of what the fit
# returns and prints. Every name here starts with wdpm_, as all helpers are
# sourced together.

# What the 19 elements of the result list hold, in order, and their kind tags.
wdpm_result_names <- routine_result_names$wembric$R_lmmDPMEM
wdpm_tags <- c("Skalar", "Matrix", "Vektor", "Vektor", "Matrix", "Vektor", "Matrix",
               "Vektor", "Matrix", "Skalar", "Matrix", "Matrix", rep("Skalar", 7))

# The argument list from named inputs (counts as integers, everything else
# as doubles).
wdpm_args <- function(y, X, Z, groupsizes, N, mu, K = N,
                      Psi = diag(ncol(as.matrix(Z))), sigma2 = 1,
                      beta = rep(0, ncol(as.matrix(X))), pi = rep(1 / N, N),
                      alpha = 1, maxiter = 200, maxinner = 50,
                      tolouter = 1e-6, tolinner = 1e-6, ntot = length(y)) {
  Z <- as.matrix(Z)
  routine_args("wembric", "R_lmmDPMEM", ntot = ntot, N = N, K = K, maxiter = maxiter,
               maxinner = maxinner, tolouter = tolouter, tolinner = tolinner,
               groupsizes = groupsizes, y = y, X = as.matrix(X), Zall = Z, Psi = as.matrix(Psi),
               mumat = matrix(mu, nrow = ncol(Z), ncol = N), beta = beta, pi = pi, alpha = alpha,
               sigma2 = sigma2)
}

wdpm_call <- function(args) routine_call("wembric", "R_lmmDPMEM", args, named = FALSE)

# Runs the call and returns the fit (elements named), the kind tags it came
# with and everything it printed, byte for byte.
wdpm_run <- function(args) {
  file <- tempfile()
  con <- file(file, open = "wb")
  sink(con)
  fit <- tryCatch(wdpm_call(args), finally = {
    sink()
    close(con)
  })
  printed <- readChar(file, file.size(file), useBytes = TRUE)
  unlink(file)
  if (length(printed) == 0) printed <- ""
  tags <- names(fit)
  names(fit) <- wdpm_result_names
  list(fit = fit, tags = tags, printed = printed)
}

wdpm_fit <- function(...) wdpm_run(wdpm_args(...))$fit

# Stacked data of clustered random effects: subjects of `each` observations at
# times 0..each-1, X = [1, t], Z = [1] (q = 1) or [1, t] (q = 2); subject i
# has random effects centres[, cluster_i] + N(0, Psi) and errors N(0, sigma2).
wdpm_simulate <- function(centres, sizes, each = 6, q = 1, beta = c(1, 0.5),
                          Psi = diag(0.1, q), sigma2 = 0.25, seed = 1) {
  set.seed(seed)
  centres <- matrix(centres, nrow = q)
  cluster <- rep(seq_along(sizes), sizes)
  n <- length(cluster)
  time <- rep(seq_len(each) - 1, n)
  X <- cbind(1, time)
  Z <- X[, seq_len(q), drop = FALSE]
  b <- centres[, cluster, drop = FALSE] + t(mvtnorm::rmvnorm(n, rep(0, q), as.matrix(Psi)))
  subject <- rep(seq_len(n), each = each)
  y <- drop(X %*% beta) + rowSums(Z * t(b[, subject, drop = FALSE])) +
    rnorm(n * each, sd = sqrt(sigma2))
  list(y = y, X = X, Z = Z, groupsizes = rep(each, n), cluster = cluster,
       subject = subject, time = time)
}

# ---------------------------------------------------------------- checks

# Subject i's rows of the stacked data.
wdpm_rows <- function(groupsizes) {
  ends <- cumsum(groupsizes)
  lapply(seq_along(groupsizes), function(i) seq.int(ends[i] - groupsizes[i] + 1, length.out = groupsizes[i]))
}

wdpm_V <- function(Zi, Psi, sigma2) Zi %*% Psi %*% t(Zi) + diag(sigma2, nrow(Zi))

# sum_i log sum_k pi_k N(y_i; X_i beta + Z_i mu_k, V_i).
wdpm_loglik <- function(d, fit) {
  sum(vapply(wdpm_rows(d$groupsizes), function(r) {
    Zi <- d$Z[r, , drop = FALSE]
    V <- wdpm_V(Zi, fit$Psi, fit$sigma2)
    dens <- vapply(seq_along(fit$pi), function(k)
      mvtnorm::dmvnorm(d$y[r], drop(d$X[r, , drop = FALSE] %*% fit$beta + Zi %*% fit$mu[, k]), V,
                       log = TRUE), 0)
    m <- max(dens + log(fit$pi))
    m + log(sum(exp(dens + log(fit$pi) - m)))
  }, 0))
}

# sum_i sum_k pimat(i,k) log N(y_i - X_i beta; Z_i mu_k, V_i): the last Q(gamma).
wdpm_Qgamma <- function(d, fit) {
  rows <- wdpm_rows(d$groupsizes)
  sum(vapply(seq_along(rows), function(i) {
    r <- rows[[i]]
    Zi <- d$Z[r, , drop = FALSE]
    V <- wdpm_V(Zi, fit$Psi, fit$sigma2)
    w <- d$y[r] - drop(d$X[r, , drop = FALSE] %*% fit$beta)
    sum(vapply(seq_along(fit$pi), function(k)
      fit$pimat[i, k] * mvtnorm::dmvnorm(w, drop(Zi %*% fit$mu[, k]), V, log = TRUE), 0))
  }, 0))
}

# The stick-breaking prior: (N-1) log alpha + (alpha-1) sum log(1 - v_k), each
# remainder floored at 1e-323.
wdpm_penalty <- function(fit) {
  N <- length(fit$v)
  r <- pmax(1 - fit$v[-N], 1e-323)
  (N - 1) * log(fit$alpha) + (fit$alpha - 1) * sum(log(r))
}

# Posterior means of the random effects, mixed over the components with each
# subject's posterior probabilities.
wdpm_predict <- function(d, fit) {
  rows <- wdpm_rows(d$groupsizes)
  b <- sapply(seq_along(rows), function(i) {
    r <- rows[[i]]
    Zi <- d$Z[r, , drop = FALSE]
    V <- wdpm_V(Zi, fit$Psi, fit$sigma2)
    G <- fit$Psi %*% t(Zi) %*% solve(V)
    w <- d$y[r] - drop(d$X[r, , drop = FALSE] %*% fit$beta)
    Reduce(`+`, lapply(seq_along(fit$pi), function(k)
      fit$pimat[i, k] * drop(fit$mu[, k] + G %*% (w - Zi %*% fit$mu[, k]))))
  })
  matrix(b, nrow = nrow(fit$mu))
}

# Leave-one-out scores from the conditional normal law of each observation
# given the subject's others, weighted by pi: squared error, log score and the
# positively oriented CRPS s (1/sqrt(pi) - 2 phi(z) - z (2 Phi(z) - 1)).
wdpm_scores <- function(d, fit, ntot = length(d$y)) {
  S <- c(0, 0, 0)
  for (r in wdpm_rows(d$groupsizes)) {
    V <- wdpm_V(d$Z[r, , drop = FALSE], fit$Psi, fit$sigma2)
    for (j in seq_along(r)) {
      o <- -j
      for (k in seq_along(fit$pi)) {
        mean <- drop(d$X[r, , drop = FALSE] %*% fit$beta + d$Z[r, , drop = FALSE] %*% fit$mu[, k])
        if (length(r) > 1) {
          gain <- V[j, o, drop = FALSE] %*% solve(V[o, o, drop = FALSE])
          m <- mean[j] + drop(gain %*% (d$y[r][o] - mean[o]))
          s <- sqrt(V[j, j] - drop(gain %*% V[o, j, drop = FALSE]))
        } else {
          m <- mean[j]
          s <- sqrt(V[j, j])
        }
        y <- d$y[r][j]
        z <- (y - m) / s
        S <- S + fit$pi[k] * c((m - y)^2, dnorm(y, m, s, log = TRUE),
                               s * (1 / sqrt(base::pi) - 2 * dnorm(z) - z * (2 * pnorm(z) - 1)))
      }
    }
  }
  S / ntot
}

# ---------------------------------------------------------------- console

wdpm_num <- "-?(nan|inf|[0-9]+\\.[0-9]{6})"

# The lines of one outer iteration: the outer-loop line, Q(alpha,v) lines, per
# pass of the second inner loop optional singular notices and a Q(gamma) line,
# then the five summary lines.
wdpm_iteration_pattern <- paste0(
  "Outer loop:  [0-9]+\n",
  "(   Q\\(alpha,v\\) = ", wdpm_num, "\n)+",
  "((Warning: Matrix summat is singular for cluster [0-9]+\n)*   Q\\(gamma\\) = ", wdpm_num, "\n)+",
  "      penalized loglikelihood:  ", wdpm_num, "\n",
  "      loglikelihood:  ", wdpm_num, "\n",
  "      penalty:  ", wdpm_num, "\n",
  "      ascent of penalized loglikelihood:  ", wdpm_num, "\n",
  "      estimated number of clusters:  [0-9]+\n")

# The printed transcript cut into outer iterations (each a character vector of
# its lines, without the line breaks).
wdpm_iterations <- function(printed) {
  lines <- strsplit(printed, "\n", fixed = TRUE)[[1]]
  split(lines, cumsum(startsWith(lines, "Outer loop:  ")))
}

# The number printed on the lines of one iteration that start with `label`.
wdpm_values <- function(lines, label) {
  as.numeric(sub("^.*(= |:  )", "", lines[startsWith(lines, label)]))
}

# ---------------------------------------------------------------- Tessaron

# Tessaron's R_lmmDPMEM on the same inputs, with the verbose switch and the
# search settings that Wembric's fit does not take.
wdpm_tessaron_call <- function(a, verbose = 0, reqmin = 1e-8, konvge = 1L, kcount = 10000L) {
  values <- c(a, list(verbose = verbose, reqmin = reqmin, konvge = konvge, kcount = kcount))
  names(values)[names(values) == "mumat"] <- "mu"
  routine_call("tessaron", "R_lmmDPMEM", routine_list("tessaron", "R_lmmDPMEM", values),
               named = FALSE)
}
wdpm_tessaron_tags <- c("Vektor", "Vektor", "Matrix", "Vektor", "Matrix", "Matrix", "Matrix",
                        rep("Skalar", 10), "Vektor", "Matrix")
