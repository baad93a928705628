# Calling Tessaron's R_lmmDPMEM from R with named inputs.
#
# The model: y_i = X_i beta + Z_i b_i + e_i for subjects i = 1..n, with
# e_i ~ N(0, sigma2 I) and the random effects b_i drawn from a mixture of N
# normals sum_k pi_k N(mu_k, Psi) whose weights carry a truncated
# stick-breaking prior with concentration alpha. The rows of y, X and Z are
# stacked subject after subject; groupsizes holds each subject's row count.
# The first ncol(Z) columns of X should be the columns of Z: the fit moves the
# weighted mean of the cluster means into those fixed effects.
#
# The module is loaded with dyn.load(".../tessaron.so") before any call.

# The named inputs of R_lmmDPMEM as its positional list (R/routines.R, which
# must be sourced first, holds the order and the storage types).
# mu is the q x N matrix of start means; they must differ from each other,
# as components whose means lie closer than 0.005 are merged. The default
# start weights fall geometrically, as the stick-breaking prior has them:
# from equal weights the reordering of the components by weight in the first
# iterations costs more penalty than the iterations gain.
lmmdpmem_args <- function(y, X, Z, groupsizes, N, mu, K = N,
                          Psi = diag(ncol(Z)), sigma2 = 1,
                          beta = rep(0, ncol(X)), pi = decreasing_weights(N),
                          alpha = 0.5, verbose = 0,
                          maxiter = 500, maxinner = 50,
                          tolouter = 1e-6, tolinner = 1e-6,
                          reqmin = 1e-8, konvge = 1, kcount = 10000,
                          ntot = length(y)) {
  X <- as.matrix(X)
  Z <- as.matrix(Z)
  routine_args("tessaron", "R_lmmDPMEM", verbose = verbose, ntot = ntot, N = N, K = K,
               maxiter = maxiter, maxinner = maxinner, tolouter = tolouter, tolinner = tolinner,
               reqmin = reqmin, konvge = konvge, kcount = kcount, groupsizes = groupsizes, y = y,
               X = X, Zall = Z, Psi = as.matrix(Psi), mu = matrix(mu, nrow = ncol(Z), ncol = N),
               beta = beta, pi = pi, alpha = alpha, sigma2 = sigma2)
}

# Start weights proportional to 0.3^k, k = 1..N.
decreasing_weights <- function(N, ratio = 0.3) {
  w <- ratio^seq_len(N)
  w / sum(w)
}

# The raw result list of the module, its elements named by their kinds.
lmmdpmem_call <- function(args) routine_call("tessaron", "R_lmmDPMEM", args, named = FALSE)

# Fits the model; the result list carries the element names of R/routines.R.
lmmdpmem <- function(...) routine_call("tessaron", "R_lmmDPMEM", lmmdpmem_args(...))

# Start means for N components: the per-subject least-squares estimates of
# the random effects (after the pooled fixed-effects fit) of N subjects chosen
# so that they lie far apart (each next one the farthest from those chosen).
lmmdpmem_start_means <- function(y, X, Z, groupsizes, N) {
  X <- as.matrix(X)
  Z <- as.matrix(Z)
  subject <- rep(seq_along(groupsizes), groupsizes)
  res <- y - X %*% qr.solve(X, y)
  own <- sapply(split(seq_along(y), subject), function(rows) {
    qr.solve(Z[rows, , drop = FALSE], res[rows])
  })
  own <- matrix(own, nrow = ncol(Z))
  centre <- rowMeans(own)
  chosen <- which.min(colSums((own - centre)^2))
  while (length(chosen) < N) {
    gap <- apply(own[, chosen, drop = FALSE], 2, function(m) colSums((own - m)^2))
    chosen <- c(chosen, which.max(apply(matrix(gap, ncol = length(chosen)), 1, min)))
  }
  own[, chosen, drop = FALSE]
}

# Agreement of two partitions: the adjusted Rand index of Hubert and Arabie
# (1985); 1 for identical partitions whatever the labels, about 0 for chance.
adjusted_rand_index <- function(a, b) {
  tab <- table(a, b)
  pairs <- function(x) sum(choose(x, 2))
  all <- pairs(sum(tab))
  rows <- pairs(rowSums(tab))
  cols <- pairs(colSums(tab))
  expected <- rows * cols / all
  top <- (rows + cols) / 2
  if (top == expected) return(1)
  (pairs(tab) - expected) / (top - expected)
}

# Longitudinal data with clusters of subjects: subject i of cluster k follows
# beta0 + b_i0 + (beta1 + b_i1) t, with b_i ~ N(means[, k], Psi), observed at
# the times given with N(0, sigma2) errors. Returns the stacked y, X = Z =
# (1, t), groupsizes and the true cluster of each subject.
simulate_clusters <- function(means, sizes, times = 0:5, beta = c(0, 0),
                              Psi = diag(c(0.1, 0.01)), sigma2 = 0.25) {
  cluster <- rep(seq_len(ncol(means)), sizes)
  n <- length(cluster)
  L <- t(chol(Psi))
  b <- means[, cluster, drop = FALSE] + L %*% matrix(rnorm(2 * n), 2)
  t <- rep(times, n)
  subject <- rep(seq_len(n), each = length(times))
  Z <- cbind(1, t)
  y <- as.vector(Z %*% beta) + rowSums(Z * t(b[, subject])) +
    rnorm(length(t), sd = sqrt(sigma2))
  list(y = y, X = Z, Z = Z, groupsizes = rep(length(times), n),
       cluster = cluster, subject = subject, time = t, b = b)
}
