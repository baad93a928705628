# What R_lmmDPMEM prints: nothing with verbose 0, the progress lines
# otherwise; the notice of a singular mean step whatever verbose says; and
# the decrease error.

number <- "-?[0-9]+\\.[0-9]{6}"
line_patterns <- c(
  outer = "^Outer loop:  [0-9]+$",
  sticks = paste0("^   Q\\(alpha,v\\) = ", number, "$"),
  psi = paste0("^   Q\\(psi\\) = ", number, "$"),
  pl = paste0("^      penalized loglikelihood:  ", number, "$"),
  loglik = paste0("^      loglikelihood:  ", number, "$"),
  penalty = paste0("^      penalty:  ", number, "$"),
  ascent = paste0("^      ascent of penalized loglikelihood:  ", number, "$"),
  clusters = "^      estimated number of clusters:  [0-9]+$")

# The kind of each line, NA for a line of no known form.
line_kinds <- function(lines) {
  vapply(lines, function(l) {
    hit <- names(line_patterns)[vapply(line_patterns, grepl, TRUE, x = l)]
    if (length(hit) == 1) hit else NA_character_
  }, "", USE.NAMES = FALSE)
}

last_number <- function(lines) as.numeric(sub(".* ", "", lines))

# Output and value (or error message) of one call.
run_captured <- function(args) {
  value <- NULL
  out <- capture.output(value <- tryCatch(lmm_fit(args), error = conditionMessage))
  list(out = out, value = value)
}

# The progress lines of each outer iteration, checked for their order:
# the outer line with t, one or more lines of each inner loop, the five lines.
iterations_of <- function(out) {
  kinds <- line_kinds(out)
  expect_false(anyNA(kinds), info = paste(out[is.na(kinds)], collapse = "\n"))
  starts <- which(kinds == "outer")
  expect_identical(starts[1], 1L)
  ends <- c(starts[-1] - 1L, length(out))
  lapply(seq_along(starts), function(t) {
    k <- kinds[starts[t]:ends[t]]
    l <- out[starts[t]:ends[t]]
    expect_identical(l[1], sprintf("Outer loop:  %d", t))
    ns <- sum(k == "sticks"); np <- sum(k == "psi")
    expect_identical(k, c("outer", rep("sticks", ns), rep("psi", np),
                          "pl", "loglik", "penalty", "ascent", "clusters"))
    list(sticks = last_number(l[k == "sticks"]), psi = last_number(l[k == "psi"]),
         pl = last_number(l[k == "pl"]), loglik = last_number(l[k == "loglik"]),
         penalty = last_number(l[k == "penalty"]), ascent = last_number(l[k == "ascent"]),
         clusters = last_number(l[k == "clusters"]), lines = l)
  })
}

args <- lmm_small_args(tolinner = 1e-3, tolouter = 1e-4)

test_that("verbose 0 prints nothing; any other value, NaN too, prints the same lines", {
  quiet <- args
  quiet$verbose <- 0
  silent <- run_captured(quiet)
  expect_identical(silent$out, character(0))
  loud <- lapply(c(1, NaN, -2.5), function(v) {
    a <- args
    a$verbose <- v
    run_captured(a)
  })
  expect_gt(length(loud[[1]]$out), 0)
  for (r in loud) {
    expect_identical(r$out, loud[[1]]$out)
    expect_identical(r$value, silent$value)
  }
})

test_that("the progress lines follow the fit and its stop rules", {
  a <- args
  a$verbose <- 1
  r <- run_captured(a)
  fit <- r$value
  its <- iterations_of(r$out)
  expect_length(its, fit$iterations)
  last <- its[[length(its)]]$lines
  expect_identical(last[length(last) - 4], sprintf("      penalized loglikelihood:  %f", fit$pl))
  expect_identical(last[length(last) - 3], sprintf("      loglikelihood:  %f", fit$loglik))
  expect_identical(last[length(last) - 2], sprintf("      penalty:  %f", fit$penalty))
  expect_identical(last[length(last)], sprintf("      estimated number of clusters:  %d",
                                               as.integer(fit$K)))
  pl <- vapply(its, `[[`, 0, "pl")
  ascent <- vapply(its, `[[`, 0, "ascent")
  # pl = penalty + loglik, the ascent from -1e8 before the first iteration
  expect_equal(pl, vapply(its, function(i) i$penalty + i$loglik, 0), tolerance = 2e-6)
  expect_equal(ascent, diff(c(-1e8, pl)), tolerance = 2e-6, scale = 1)
  # the outer loop stops at the first ascent within tolouter
  expect_true(all(ascent[-length(ascent)] > a$tolouter))
  expect_true(ascent[length(ascent)] <= a$tolouter || fit$iterations == a$maxiter)
  # each inner loop stops at the first pass within tolinner of the one before,
  # the first pass comparing with the last of the previous iteration
  for (loop in c("sticks", "psi")) {
    Q <- lapply(its, `[[`, loop)
    previous <- c(-1e8, vapply(Q[-length(Q)], function(q) q[length(q)], 0))
    for (t in seq_along(Q)) {
      change <- abs(diff(c(previous[t], Q[[t]])))
      info <- sprintf("%s, iteration %d", loop, t)
      expect_true(all(change[-length(change)] > a$tolinner), info = info)
      expect_true(change[length(change)] <= a$tolinner + 1e-6 || length(Q[[t]]) == a$maxinner,
                  info = info)
    }
  }
})

test_that("with tolerances no change can meet, every loop runs to its cap", {
  a <- args
  a$verbose <- 1
  a$tolinner <- -1
  a$tolouter <- -Inf
  a$maxinner <- 3L
  a$maxiter <- 4L
  r <- run_captured(a)
  expect_identical(r$value$iterations, 4)
  one <- function(t) c(sprintf("Outer loop:  %d", t), rep("sticks", 3), rep("psi", 3),
                       "pl", "loglik", "penalty", "ascent", "clusters")
  kinds <- line_kinds(r$out)
  kinds[kinds == "outer"] <- r$out[kinds == "outer"]
  expect_identical(kinds, unlist(lapply(1:4, one)))
})

test_that("a falling penalized loglikelihood ends the call with the decrease error", {
  # A variance search capped at its start simplex (kcount 1: sigma2 moves a
  # step at most from 0.01) on data of a large scale: the first pl lies
  # below -1e8, the first ascent below 0 (one component: the posteriors of
  # several would be 0 or 1, leaving a component empty).
  wide <- lmm_small_data()
  wide$y <- wide$y * 1e4
  r <- run_captured(lmmdpmem_args(wide$y, wide$X, wide$Z, wide$groupsizes, N = 1,
                                  mu = matrix(0, 2, 1), kcount = 1L, maxinner = 1L,
                                  verbose = 1))
  expect_identical(r$value, "Penalized loglikelihood is decreasing!\n")
  its <- iterations_of(r$out)
  expect_length(its, 1)
  expect_lt(its[[1]]$ascent, -1e-6)
})

test_that("a fall of pl that only the reordering makes neither fails nor stops the fit", {
  # Equal start weights: the reordering by weight puts the smallest weight
  # last, which lowers the stick-breaking penalty; the EM steps themselves
  # never lower pl. Such a fall is no error, and no convergence either: the
  # fit goes on until its ascent lies within [-1e-6, tolouter] or it reaches
  # maxiter (here: from equal weights it keeps cycling).
  set.seed(1)
  ten <- simulate_clusters(lmm_three_means, c(20, 20, 20))
  r <- run_captured(lmmdpmem_args(ten$y, ten$X, ten$Z, ten$groupsizes, N = 10,
                                  mu = lmmdpmem_start_means(ten$y, ten$X, ten$Z,
                                                            ten$groupsizes, 10),
                                  pi = rep(0.1, 10), alpha = 1, verbose = 1, maxiter = 60))
  expect_type(r$value, "list")
  its <- iterations_of(r$out)
  ascent <- vapply(its, `[[`, 0, "ascent")
  last <- length(ascent)
  expect_identical(last, as.integer(r$value[[10]]))
  falls <- which(ascent < -1e-6)
  expect_gt(length(falls), 0)  # falls the decrease error used to take for a failure
  expect_lt(falls[1], last)  # and the first of them no longer ends the fit
  expect_true(last == 60L || (ascent[last] >= -1e-6 && ascent[last] <= 1e-6))
  expect_true(all(ascent[-last] > 1e-6 | ascent[-last] < -1e-6))
})

test_that("an empty component prints the singular-matrix notice whatever verbose says", {
  # A start mean so far off that the second column of pimat underflows to 0,
  # so S_2 = 0: the notice is printed and the solve that follows fails.
  a <- args
  a$N <- 2L
  a$K <- 2L
  a$mu <- cbind(a$mu[, 1], 1e4)
  a$pi <- c(0.5, 0.5)
  r <- run_captured(a)
  expect_identical(r$out, "Warning: Matrix summat is singular for cluster 2")
  expect_match(r$value, "singular")
  expect_identical(lmm_fit(args)$iterations, lmm_fit_raw(args)[[10]])  # R goes on
})
