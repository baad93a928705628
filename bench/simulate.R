# Shared by bench/cases.R and bench/bench.R: simulated longitudinal data with
# three known clusters, the fits' start values, the adjusted Rand index, and one
# caller per entry routine that gives it its inputs by name (R/routines.R puts
# them in the routine's order).
#
# The modules must be loaded with dyn.load() before a caller runs, and
# bench_dir must name this folder.

source(file.path(bench_dir, "..", "R", "routines.R"), local = TRUE)

# ---------------------------------------------------------------- data

# n subjects seen at t = 0..5:
#   y = 1 + 0.3 t + 0.8 x + b_i1 + b_i2 t + e,  e ~ N(0, 0.6^2),
# x a per-observation standard-normal covariate, (b_i1, b_i2) drawn around one
# of three equally likely centres (-4, -0.6), (0, 0.6), (4, 0) with sd
# (0.5, 0.15). X = (1, t, x), Z = (1, t). u is an extra uniform covariate for
# the additive fit, which sees y + sin(2 pi u): without an effect of u its
# spline variance falls to 0 within an iteration or two and the fit stops on
# its tau2 error, whatever its clusters do.
bench_centres <- cbind(c(-4, -0.6), c(0, 0.6), c(4, 0))

simulate_visits <- function(n, seed, times = 0:5) {
  set.seed(seed)
  cluster <- sample.int(3L, n, replace = TRUE)
  b <- bench_centres[, cluster, drop = FALSE] + rbind(rnorm(n, sd = 0.5), rnorm(n, sd = 0.15))
  m <- length(times)
  t <- rep(times, n)
  subject <- rep(seq_len(n), each = m)
  x <- rnorm(n * m)
  y <- 1 + 0.3 * t + 0.8 * x + b[1, subject] + b[2, subject] * t + rnorm(n * m, sd = 0.6)
  u <- runif(n * m)
  list(y = y, X = cbind(1, t, x, deparse.level = 0), Z = cbind(1, t, deparse.level = 0),
       x = x, t = t, u = u, smooth = sin(2 * pi * u), subject = subject, groupsizes = rep(m, n), cluster = cluster)
}

# Per-subject least-squares coefficients of the residuals of the pooled
# least-squares fit on Z = (1, t), centred over the subjects: a 2 x n matrix.
# Formed from per-subject sums, so that it is cheap at any n.
subject_coefficients <- function(d) {
  res <- d$y - drop(d$X %*% qr.coef(qr(d$X), d$y))
  s <- rowsum(cbind(1, d$t, d$t^2, res, d$t * res), d$subject, reorder = FALSE)
  det <- s[, 1] * s[, 3] - s[, 2]^2
  coef <- rbind((s[, 3] * s[, 4] - s[, 2] * s[, 5]) / det,
                (s[, 1] * s[, 5] - s[, 2] * s[, 4]) / det)
  coef - rowMeans(coef)
}

# k-means (stats::kmeans from a fixed seed, so that a case is reproducible)
# of the centred coefficients into N groups: centres (2 x N) and group sizes.
# N = 1 gives the zero mean.
kmeans_groups <- function(d, N, seed = 2024) {
  if (N == 1) return(list(centres = matrix(0, 2, 1), sizes = length(d$groupsizes)))
  coef <- subject_coefficients(d)
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(seed)
  km <- stats::kmeans(t(coef), centers = N, iter.max = 100L, nstart = 1L)
  list(centres = unname(t(km$centers)), sizes = km$size)
}

# Start means for N components: the k-means centres in k-means' own order.
kmeans_start_means <- function(d, N, seed = 2024) kmeans_groups(d, N, seed)$centres

# The start of a mixture fit with N components, list(mu, pi, alpha):
# - "decreasing", the start the stick-breaking prior is made for: the k-means
#   centres ordered by the size of their groups, largest first, weights
#   proportional to 0.3^k and alpha = 0.5. The fits then shed the spare
#   components, which start small and last.
# - "equal": the centres in k-means' order, weights 1/N and alpha = 1. The
#   stick-breaking fits keep their spare components from there, and their
#   renumbering by weight moves the prior's penalty from one iteration to the
#   next: the hard case for the decrease test.
fit_start <- function(d, N, start = c("decreasing", "equal"), seed = 2024) {
  start <- match.arg(start)
  g <- kmeans_groups(d, N, seed)
  if (start == "equal")
    return(list(mu = g$centres, pi = rep(1 / N, N), alpha = 1))
  w <- 0.3^seq_len(N)
  list(mu = g$centres[, order(-g$sizes), drop = FALSE], pi = w / sum(w), alpha = 0.5)
}

# Pooled least-squares fixed effects: the start beta of every fit.
start_beta <- function(X, y) unname(qr.coef(qr(X), y))

# ---------------------------------------------------------------- agreement

# The adjusted Rand index the demo reports (Hubert and Arabie 1985): 1 for the
# same partition whatever the labels, about 0 for chance agreement.
adjusted_rand_index <- local({
  demo <- new.env()
  sys.source(file.path(bench_dir, "..", "demo", "lmmdpmem.R"), envir = demo)
  demo$adjusted_rand_index
})

# A hand-worked example: a = 111222, b = 112233. Pairs together in both: 2;
# in a: 6; in b: 3; of 15 pairs. Expected 6 * 3 / 15 = 1.2, maximum
# (6 + 3) / 2 = 4.5, so ARI = (2 - 1.2) / (4.5 - 1.2) = 8/33.
local({
  stopifnot(isTRUE(all.equal(adjusted_rand_index(c(1, 1, 1, 2, 2, 2), c(1, 1, 2, 2, 3, 3)), 8 / 33)),
            adjusted_rand_index(c(1, 1, 2, 2, 3), c(7, 7, 5, 5, 9)) == 1)
})

# ---------------------------------------------------------------- calls

# Settings every caller takes unless told otherwise: those of the case table.
fit_settings <- function(maxiter = 100L, maxinner = 20L, tolouter = 1e-6, tolinner = 1e-6,
                         reqmin = 1e-10, konvge = 1L, kcount = 5000L, alpha = 1) {
  list(maxiter = as.integer(maxiter), maxinner = as.integer(maxinner),
       tolouter = as.double(tolouter), tolinner = as.double(tolinner),
       reqmin = as.double(reqmin), konvge = as.integer(konvge), kcount = as.integer(kcount),
       alpha = as.double(alpha))
}

dmatrix <- function(M) {
  M <- as.matrix(M)
  storage.mode(M) <- "double"
  dimnames(M) <- NULL
  M
}

# The values every linear fit reads, by argument name; a routine takes the
# names it needs in its own order. Start values: beta from pooled least
# squares, Psi = I, sigma2 = 1, the weights pi. The Tessaron fits print their
# progress (verbose = 1), as Wembric's always do: the console tells how many
# iterations a fit ran before an error.
linear_inputs <- function(d, mu, s, pi, extra = list()) {
  q <- ncol(d$Z)
  c(list(verbose = 1, n = length(d$groupsizes), ntot = length(d$y), N = ncol(mu), K = ncol(mu),
         p = ncol(d$X), nrandom = q, nvarpar = as.integer(q * (q + 1) / 2 + 1),
         groupsizes = as.double(d$groupsizes), y = as.double(d$y), X = dmatrix(d$X),
         Zall = dmatrix(d$Z), Psi = diag(1, q), mu = dmatrix(mu),
         beta = start_beta(d$X, d$y), pi = as.double(pi), sigma2 = 1),
    s, extra)
}

# The routine's arguments from the values (those it does not take left out),
# and its result list with the element names of R/routines.R.
dot_call <- function(routine, package, values) {
  values$mumat <- values$mu  # as Wembric's R_lmmDPMEM and R_lmmLASSO name it
  a <- routine_list(package, routine, values, others = "drop")
  routine_call(package, routine, a)
}

# One caller per routine; pi holds the start weights (equal by default), and
# the stick-breaking fits take their start alpha from s.
equal_weights <- function(mu) rep(1 / ncol(mu), ncol(mu))

call_tessaron_lmmdpmem <- function(d, mu, s = fit_settings(), pi = equal_weights(mu))
  dot_call("R_lmmDPMEM", "tessaron", linear_inputs(d, mu, s, pi))

call_tessaron_lmmlasso <- function(d, mu, lambda, s = fit_settings(), pi = equal_weights(mu))
  dot_call("R_lmmLASSO", "tessaron", linear_inputs(d, mu, s, pi, extra = list(lambda = lambda)))

call_wembric_lmmdpmem <- function(d, mu, s = fit_settings(), pi = equal_weights(mu))
  dot_call("R_lmmDPMEM", "wembric", linear_inputs(d, mu, s, pi))

call_wembric_lmmlasso <- function(d, mu, lambda, s = fit_settings(), pi = equal_weights(mu))
  dot_call("R_lmmLASSO", "wembric", linear_inputs(d, mu, s, pi, extra = list(lambda = lambda)))

call_wembric_lmmempty <- function(d, mu, s = fit_settings(), pi = equal_weights(mu))
  dot_call("R_lmmEMPTY", "wembric", linear_inputs(d, mu, s, pi))

# Truncated-line basis 1, u, (u - k1)+, ..., (u - k7)+ at seven knots evenly
# inside (0, 1), in mixed-model form: the line unpenalised (Wu), the slope
# changes penalised (Wp), Wp taken orthogonal to the line over the rows of B.
spline_blocks <- function(u, knots = seq(1, 7) / 8) {
  B <- cbind(1, u, outer(u, knots, function(u, k) pmax(u - k, 0)), deparse.level = 0)
  I <- diag(ncol(B))
  Wu <- I[, 1:2, drop = FALSE]
  U <- B %*% Wu
  Wp <- I[, -(1:2), drop = FALSE]
  list(B = B, Wu = Wu, Wp = Wp - Wu %*% solve(crossprod(U), crossprod(U, B %*% Wp)))
}

# The additive fit: y + sin(2 pi u) = X beta + B a + Z b + e with the spline
# in u; X drops the intercept column, which the spline's line carries.
call_tessaron_ammdpmem <- function(d, mu, s = fit_settings(), pi = equal_weights(mu), tau2 = 1) {
  d$y <- d$y + d$smooth
  sp <- spline_blocks(d$u)
  X <- d$X[, -1, drop = FALSE]
  v <- linear_inputs(d, mu, s, pi, extra = list(
    nbasis = ncol(sp$B), nunpen = ncol(sp$Wu), "unused vector" = 0, "unused matrix" = matrix(0, 1, 1),
    Wu = dmatrix(sp$Wu), Wp = dmatrix(sp$Wp), B = dmatrix(sp$B),
    gamma = rep(0, ncol(sp$Wp)), tau2 = as.double(tau2)))
  pooled <- start_beta(d$X, d$y)
  v$X <- dmatrix(X)
  v$p <- ncol(X)
  v$beta <- pooled[-1]
  v$betau <- c(pooled[1], 0)
  dot_call("R_ammDPMEM", "tessaron", v)
}

# Membership, K, iterations and log-likelihood of a returned fit. The
# iterations are the count the fit returns, else the columns of its
# membership history, else (R_ammDPMEM) the outer-loop lines it printed.
fit_summary <- function(fit, printed_iterations = NA) {
  iterations <- if (!is.null(fit$iterations)) fit$iterations
                else if (!is.null(fit$history)) ncol(fit$history)
                else printed_iterations
  list(membership = as.vector(fit$membership), K = as.numeric(fit$K),
       iterations = as.numeric(iterations), loglik = as.numeric(fit$loglik))
}

# Runs `expr` (a call of one of the callers) with its console text in a file:
# the value or the error message, and the number of outer iterations printed.
run_captured <- function(expr) {
  file <- tempfile("fit-console")
  on.exit(unlink(file))
  con <- file(file, open = "wt")
  sink(con)
  value <- NULL
  error <- NULL
  time <- system.time(
    tryCatch(value <- expr,
             error = function(e) error <<- conditionMessage(e),
             interrupt = function(e) error <<- "interrupted (time cap)"),
    gcFirst = FALSE)
  sink()
  close(con)
  lines <- readLines(file, warn = FALSE)
  list(value = value, error = error, seconds = unname(time["user.self"] + time["sys.self"]),
       printed_iterations = sum(startsWith(lines, "Outer loop:  ")))
}
