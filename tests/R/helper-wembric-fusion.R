# Wembric's R_lmmLASSO (24 arguments) and R_lmmEMPTY (23): positional
# arguments assembled from named inputs, calls that capture the console, a
# simulation of clustered longitudinal data and independent computations of
# the quantities the fits report.

# The argument list of R_lmmLASSO (with lambda) or R_lmmEMPTY (without). The
# start means mu go in as the routine names them. `...` overrides any element
# by its name.
wfus_args <- function(d, mu, pi = rep(1 / ncol(mu), ncol(mu)), lambda = NULL, ...) {
  values <- list(maxiter = 60L, maxinner = 30L, tolouter = 1e-7, tolinner = 1e-8, reqmin = 1e-12,
                 konvge = 5L, kcount = 20000L, groupsizes = d$groupsizes, y = d$y, X = d$X,
                 Zall = d$Z, pi = pi)
  values[[if (is.null(lambda)) "mu" else "mumat"]] <- mu
  a <- do.call(routine_args, c(list("wembric", wfus_routine(values)), values,
                               if (!is.null(lambda)) list(lambda = lambda)))
  changes <- list(...)
  stopifnot(all(names(changes) %in% names(a)))
  a[names(changes)] <- changes
  a
}

# The routine a list is for: the one whose means are called mumat is R_lmmLASSO.
wfus_routine <- function(a) if ("mumat" %in% names(a)) "R_lmmLASSO" else "R_lmmEMPTY"

wfus_call <- function(a) routine_call("wembric", wfus_routine(a), a, named = FALSE)

# The element names of the two result lists, in list order.
wfus_lasso_names <- routine_result_names$wembric$R_lmmLASSO
wfus_empty_names <- routine_result_names$wembric$R_lmmEMPTY
wfus_lasso_tags <- c("Skalar", "Matrix", "Vektor", "Matrix", "Vektor", "Matrix", "Vektor",
                     "Matrix", "Skalar", "Matrix", "Matrix", rep("Skalar", 7))
wfus_empty_tags <- c("Matrix", "Vektor", "Matrix", "Vektor", "Matrix", "Vektor", "Matrix",
                     "Skalar", "Matrix", "Matrix", rep("Skalar", 7))

# Runs one fit with its console captured byte for byte: the raw list, the
# list under the names above, and the printed text as one string (its last
# line ends without a line break when the fit printed none there).
wfus_run <- function(a) {
  file <- tempfile("wfus-console")
  on.exit(unlink(file))
  con <- file(file, open = "wb")
  sink(con)
  raw <- tryCatch(wfus_call(a), finally = { sink(); close(con) })
  names <- if (wfus_routine(a) == "R_lmmLASSO") wfus_lasso_names else wfus_empty_names
  list(raw = raw, fit = setNames(raw, names), text = wfus_read(file))
}

# Runs a call that is to fail: its error message and what it printed before.
wfus_failure <- function(a) {
  file <- tempfile("wfus-console")
  on.exit(unlink(file))
  con <- file(file, open = "wb")
  sink(con)
  message <- tryCatch({
    wfus_call(a)
    "(no error)"
  }, error = conditionMessage, finally = { sink(); close(con) })
  list(message = message, text = wfus_read(file))
}

wfus_read <- function(file) {
  size <- file.size(file)
  if (size == 0) "" else readChar(file, size, useBytes = TRUE)
}

# The lines of a captured text (a last line without its line break included).
wfus_lines <- function(text) strsplit(text, "\n", fixed = FALSE)[[1]]

# Subjects in clusters: `centres` is q x C (column c the mean random effect
# of cluster c), `sizes` the subjects of each cluster. Z = (1, time) for q = 2
# or (1) for q = 1; X = cbind(Z, x) with one extra covariate, so that the
# centring's shift into the first q fixed effects leaves every component mean
# as it was.
wfus_simulate <- function(centres, sizes, times = 0:4, Psi = diag(0.05, nrow(centres)),
                          sigma = 0.3, beta = NULL, seed = 1) {
  set.seed(seed)
  q <- nrow(centres)
  if (is.null(beta)) beta <- c(rep(0, q), 0.5)
  cluster <- rep(seq_along(sizes), sizes)
  m <- length(cluster)
  y <- numeric(0); X <- NULL; Z <- NULL; id <- integer(0)
  R <- chol(Psi)
  for (i in seq_len(m)) {
    Zi <- if (q == 1) matrix(1, length(times), 1) else cbind(1, times)
    Xi <- cbind(Zi, rnorm(length(times)))
    bi <- centres[, cluster[i]] + drop(rnorm(q) %*% R)
    y <- c(y, drop(Xi %*% beta + Zi %*% bi) + rnorm(length(times), sd = sigma))
    X <- rbind(X, Xi); Z <- rbind(Z, Zi); id <- c(id, rep(i, length(times)))
  }
  dimnames(X) <- dimnames(Z) <- NULL
  list(y = y, X = X, Z = Z, groupsizes = rep(length(times), m), cluster = cluster,
       id = factor(id), time = rep(times, m))
}

# Rows of each subject in the stacked data.
wfus_rows <- function(groupsizes) {
  ends <- cumsum(groupsizes)
  lapply(seq_along(groupsizes), function(i) (ends[i] - groupsizes[i] + 1):ends[i])
}

# Sum of the Euclidean distances between all pairs of columns.
wfus_fusion <- function(M) {
  if (ncol(M) < 2) return(0)
  sum(as.numeric(dist(t(M))))
}

# The distance lines a merge step prints for means M, pairs (2,1), (3,1), (3,2) ...
wfus_distance_lines <- function(M) {
  out <- character(0)
  for (h in seq_len(ncol(M))[-1]) for (l in seq_len(h - 1))
    out <- c(out, sprintf("      euklid(h=%d,l=%d) = %f", h, l, sqrt(sum((M[, h] - M[, l])^2))))
  out
}

# The observed-data log-likelihood of a fitted mixture, from mvtnorm.
wfus_loglik <- function(d, fit) {
  total <- 0
  for (r in wfus_rows(d$groupsizes)) {
    Zi <- d$Z[r, , drop = FALSE]
    V <- Zi %*% fit$Psi %*% t(Zi) + diag(fit$sigma2, length(r))
    f <- vapply(seq_along(fit$pi), function(k)
      fit$pi[k] * mvtnorm::dmvnorm(d$y[r], drop(d$X[r, , drop = FALSE] %*% fit$beta +
                                                 Zi %*% fit$mu[, k]), V), 0)
    total <- total + log(sum(f))
  }
  total
}

# The five lines that close an outer iteration.
wfus_summary_lines <- function(pll, loglik, penalty, ascent, K) {
  c(sprintf("      penalized loglikelihood:  %f", pll), sprintf("      loglikelihood:  %f", loglik),
    sprintf("      penalty:  %f", penalty),
    sprintf("      ascent of penalized loglikelihood:  %f", ascent),
    sprintf("      estimated number of clusters:  %d", as.integer(K)))
}

# The printed value of every line that starts with label, as numbers.
wfus_values <- function(text, label) {
  lines <- wfus_lines(text)
  hits <- lines[startsWith(lines, label)]
  as.numeric(substring(hits, nchar(label) + 1))
}

# Runs expr in a fresh R process that has loaded only the Wembric module, the
# builders and this file's functions, with `objects` bound, and returns its
# value (which must be something saveRDS can store).
wfus_in_fresh_process <- function(expr, objects = list()) {
  dir <- tempfile("wfus")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "input.rds"); output <- file.path(dir, "output.rds")
  home <- environment(wfus_in_fresh_process)
  # The builders of R/routines.R come along from wherever they were sourced.
  helpers <- mget(union(ls(home, pattern = "^wfus_"), apropos("^routine_")), envir = home,
                  inherits = TRUE)
  saveRDS(list(expr = substitute(expr), objects = c(helpers, objects)), input)
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf("dyn.load(%s)", deparse(normalizePath(wembric_so))),
    sprintf("job <- readRDS(%s)", deparse(input)),
    "env <- list2env(job$objects, envir = new.env(parent = globalenv()))",
    "for (f in ls(env)) if (is.function(env[[f]])) environment(env[[f]]) <- env",
    sprintf("saveRDS(eval(job$expr, env), %s)", deparse(output))), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0 || !file.exists(output)) stop("the child R process failed")
  readRDS(output)
}

# ---------------------------------------------------------------- console

wfus_number <- "(-?[0-9]+\\.[0-9]{6}|-?nan|-?inf)"

# Reads a fit's console text as the outer iterations it consists of. Every
# iteration must be "Outer loop:  t", any distance lines, one Q(pi) line, at
# least one Q(gamma) line and the five closing lines, in this order; after the
# last one the text must end, with a line break, or (markers = TRUE) with the
# five marker texts on one line and no line break. Returns the problems found
# (none for a well-formed text) and, per iteration, the pairs of its distance
# lines and its count of Q(gamma) lines.
wfus_parse <- function(text, markers = FALSE) {
  lines <- wfus_lines(text)
  problems <- character(0)
  pairs <- list(); gammas <- integer(0)
  i <- 1
  at <- function(pattern) i <= length(lines) && grepl(pattern, lines[i])
  need <- function(pattern, what) {
    if (!at(pattern)) problems <<- c(problems, sprintf("line %d: expected %s, got '%s'", i, what,
                                                       if (i <= length(lines)) lines[i] else "<end>"))
    i <<- i + 1
  }
  t <- 0
  while (at("^Outer loop:  ")) {
    t <- t + 1
    need(sprintf("^Outer loop:  %d$", t), sprintf("Outer loop:  %d", t))
    these <- character(0)
    while (at(paste0("^      euklid\\(h=[0-9]+,l=[0-9]+\\) = ", wfus_number, "$"))) {
      these <- c(these, sub("^      euklid\\((h=[0-9]+,l=[0-9]+)\\).*$", "\\1", lines[i]))
      i <- i + 1
    }
    pairs[[t]] <- these
    need(paste0("^   Q\\(pi\\) = ", wfus_number, "$"), "the Q(pi) line")
    g <- 0
    while (at(paste0("^   Q\\(gamma\\) = ", wfus_number, "$"))) { g <- g + 1; i <- i + 1 }
    gammas[t] <- g
    if (g == 0) problems <- c(problems, sprintf("iteration %d has no Q(gamma) line", t))
    for (label in c("penalized loglikelihood", "loglikelihood", "penalty",
                    "ascent of penalized loglikelihood"))
      need(paste0("^      ", label, ":  ", wfus_number, "$"), label)
    need("^      estimated number of clusters:  [0-9]+$", "the number of clusters")
  }
  marker <- "     Hallo1      Hallo2      Hallo3      Servus      blob "
  if (markers) {
    if (!(i == length(lines) && lines[i] == marker && endsWith(text, marker)))
      problems <- c(problems, "the text does not end in the five markers without a line break")
  } else if (i <= length(lines) || !endsWith(text, "\n")) {
    problems <- c(problems, sprintf("unexpected text after the last iteration (line %d)", i))
  }
  list(problems = problems, iterations = t, pairs = pairs, gammas = gammas)
}

# The pairs a merge over N components prints, in their order.
wfus_pairs <- function(N) {
  out <- character(0)
  for (h in seq_len(N)[-1]) for (l in seq_len(h - 1)) out <- c(out, sprintf("h=%d,l=%d", h, l))
  out
}

# ---------------------------------------------------------------- model

wfus_V <- function(Zi, Psi, sigma2) Zi %*% Psi %*% t(Zi) + diag(sigma2, nrow(Zi))

# The E-step with the given parameters (means M, weights pi): the posterior
# matrix, its column sums c and Q(pi) = sum_k c_k log(c_k / n).
wfus_estep <- function(d, beta, M, pi, Psi, sigma2) {
  rows <- wfus_rows(d$groupsizes)
  post <- t(vapply(rows, function(r) {
    Zi <- d$Z[r, , drop = FALSE]
    V <- wfus_V(Zi, Psi, sigma2)
    lf <- vapply(seq_along(pi), function(k)
      log(pi[k]) + mvtnorm::dmvnorm(d$y[r], drop(d$X[r, , drop = FALSE] %*% beta + Zi %*% M[, k]),
                                    V, log = TRUE), 0)
    w <- exp(lf - max(lf))
    w / sum(w)
  }, numeric(length(pi))))
  if (length(pi) == 1) post <- matrix(post, ncol = 1)
  c <- colSums(post)
  list(pimat = post, Qpi = sum(c * log(c / length(rows))))
}

# sum_i sum_k pimat(i,k) log N(y_i - X_i beta; Z_i mu_k, V_i) at the fitted
# values: the data part of the last Q(gamma) line.
wfus_expected_logdensity <- function(d, fit) {
  total <- 0
  rows <- wfus_rows(d$groupsizes)
  for (i in seq_along(rows)) {
    r <- rows[[i]]
    Zi <- d$Z[r, , drop = FALSE]
    V <- wfus_V(Zi, fit$Psi, fit$sigma2)
    w <- d$y[r] - drop(d$X[r, , drop = FALSE] %*% fit$beta)
    for (k in seq_along(fit$pi))
      total <- total + fit$pimat[i, k] * mvtnorm::dmvnorm(w, drop(Zi %*% fit$mu[, k]), V, log = TRUE)
  }
  total
}

# Empirical Bayes random effects: the posterior mean of b_i under the mixture
# with the subject's own posterior probabilities.
wfus_predict <- function(d, fit) {
  rows <- wfus_rows(d$groupsizes)
  vapply(seq_along(rows), function(i) {
    r <- rows[[i]]
    Zi <- d$Z[r, , drop = FALSE]
    V <- wfus_V(Zi, fit$Psi, fit$sigma2)
    w <- d$y[r] - drop(d$X[r, , drop = FALSE] %*% fit$beta)
    parts <- vapply(seq_along(fit$pi), function(k)
      fit$pimat[i, k] * (fit$mu[, k] + fit$Psi %*% t(Zi) %*% solve(V, w - Zi %*% fit$mu[, k])),
      numeric(ncol(d$Z)))
    rowSums(matrix(parts, nrow = ncol(d$Z)))
  }, numeric(ncol(d$Z)))
}

# Leave-one-out scores of every observation given the subject's others under
# each component, weighted by the fitted pi and averaged over ntot: squared
# error, log score and the positively oriented normal CRPS.
wfus_scores <- function(d, fit, ntot = length(d$y)) {
  S <- c(sqerr = 0, logscore = 0, crps = 0)
  for (r in wfus_rows(d$groupsizes)) {
    X <- d$X[r, , drop = FALSE]; Z <- d$Z[r, , drop = FALSE]; y <- d$y[r]
    for (j in seq_along(r)) {
      z <- Z[j, , drop = FALSE]
      Zm <- Z[-j, , drop = FALSE]
      Vm <- wfus_V(Zm, fit$Psi, fit$sigma2)
      gain <- z %*% fit$Psi %*% t(Zm) %*% solve(Vm)
      s <- sqrt(drop(z %*% fit$Psi %*% t(z)) + fit$sigma2 - drop(gain %*% Zm %*% fit$Psi %*% t(z)))
      for (k in seq_along(fit$pi)) {
        mu <- fit$mu[, k]
        m <- drop(X[j, ] %*% fit$beta + z %*% mu +
                    gain %*% (y[-j] - X[-j, , drop = FALSE] %*% fit$beta - Zm %*% mu))
        u <- (y[j] - m) / s
        S <- S + fit$pi[k] * c((m - y[j])^2, dnorm(y[j], m, s, log = TRUE),
                               -s * (u * (2 * pnorm(u) - 1) + 2 * dnorm(u) - 1 / sqrt(pi)))
      }
    }
  }
  S / ntot
}

# ---------------------------------------------------------------- bad input

# Bad values of the arguments 1..22 that both fits share, each with the start
# of the R error it must give; `good` is a valid argument list, `mu_name` the
# fit's name of argument 20.
wfus_bad_shared <- function(good, mu_name) {
  n <- good$n; N <- good$N; q <- good$nrandom; p <- good$p; rows <- length(good$y)
  list(
    list(list(n = 0L), "argument 1 (n) must be >= 1, not 0"),
    list(list(N = 0L), "argument 3 (N) must be >= 1, not 0"),
    list(list(K = -1L), "argument 4 (K) must lie in 0 .. N, not -1"),
    list(list(K = N + 1L), sprintf("argument 4 (K) must lie in 0 .. N, not %d", N + 1L)),
    list(list(p = q - 1L), "argument 5 (p) must be >= nrandom"),
    list(list(nrandom = 0L), "argument 6 (nrandom) must be >= 1, not 0"),
    list(list(nvarpar = good$nvarpar + 1L),
         sprintf("argument 7 (nvarpar) must be nrandom * (nrandom + 1) / 2 + 1 = %d, not %d",
                 good$nvarpar, good$nvarpar + 1L)),
    list(list(maxiter = 0L), "argument 8 (maxiter) must be >= 1, not 0"),
    list(list(maxinner = 0L), "argument 9 (maxinner) must be >= 1, not 0"),
    list(list(maxiter = .Machine$integer.max),
         sprintf("argument 8 (maxiter) gives a membership history of %d x %d elements", n,
                 .Machine$integer.max)),
    list(list(maxiter = 5), "argument 8 (maxiter) must be an integer vector of length >= 1"),
    list(list(kcount = integer(0)), "argument 14 (kcount) must be an integer vector of length >= 1"),
    list(list(tolouter = 1L), "argument 10 (tolouter) must be a double vector of length >= 1"),
    list(list(reqmin = numeric(0)), "argument 12 (reqmin) must be a double vector of length >= 1"),
    list(list(groupsizes = as.integer(good$groupsizes)), "argument 15 (groupsizes) must be a double vector"),
    list(list(groupsizes = good$groupsizes[-1]),
         sprintf("argument 15 (groupsizes) must have length >= %d, not %d", n, n - 1L)),
    list(list(groupsizes = replace(good$groupsizes, 2, 0)), "groupsizes entry 2 must be a finite count of at least 1"),
    list(list(groupsizes = replace(good$groupsizes, 2, NaN)), "groupsizes entry 2 must be a finite count of at least 1"),
    list(list(groupsizes = replace(good$groupsizes, 1, good$groupsizes[1] + 1)),
         sprintf("the groupsizes add up to %d rows but y has %d", rows + 1L, rows)),
    list(list(y = good$y[-1]), sprintf("argument 17 (X) must be a %d x %d matrix, not %d x %d",
                                       rows - 1L, p, rows, p)),
    list(list(X = cbind(good$X, 1)), sprintf("argument 17 (X) must be a %d x %d matrix, not %d x %d",
                                             rows, p, rows, p + 1L)),
    list(list(X = as.vector(good$X)), "argument 17 (X) must be a double matrix"),
    list(list(Zall = good$Zall[-1, , drop = FALSE]),
         sprintf("argument 18 (Zall) must be a %d x %d matrix, not %d x %d", rows, q, rows - 1L, q)),
    list(list(Psi = diag(1, q + 1)), sprintf("argument 19 (Psi) must be a %d x %d matrix", q, q)),
    list(setNames(list(cbind(good[[mu_name]], 0)), mu_name),
         sprintf("argument 20 (%s) must be a %d x %d matrix, not %d x %d", mu_name, q, N, q, N + 1L)),
    list(list(beta = c(good$beta, 0)), sprintf("argument 21 (beta) must have length %d, not %d", p, p + 1L)),
    list(list(pi = good$pi[-1]), sprintf("argument 22 (pi) must have length %d, not %d", N, N - 1L)),
    list(list(y = matrix(good$y)), "Argument of vec2col is a matrix"),
    list(list(pi = matrix(good$pi, 1)), "Argument of vec2col is a matrix"))
}

# Applies each case to good: the fit must fail with the case's message and
# print nothing.
wfus_expect_rejected <- function(good, cases) {
  for (case in cases) {
    a <- good
    a[names(case[[1]])] <- case[[1]]
    got <- wfus_failure(a)
    testthat::expect_true(startsWith(got$message, case[[2]]),
                          info = paste0(case[[2]], " -- got: ", got$message))
    testthat::expect_identical(got$text, "", info = case[[2]])
  }
}
