# The console output of R_lmmLASSO, byte for byte: nothing when verbose is 0,
# the progress lines of every iteration otherwise.

out_data <- lasso_three_clusters()
out_args <- function(...) with(out_data, lasso_args(y, X, Z, groupsizes, N = 6,
                                                    mu = lasso_three_starts, lambda = 0.3, ...))
out_pieces <- with(out_data, lasso_pieces(y, X, Z, groupsizes))

line_kinds <- c(
  O = "^Outer loop:  [0-9]+$",
  P = "^   Q\\(pi\\) = -?[0-9]+\\.[0-9]{6}$",
  S = "^   Q\\(psi\\) = -?[0-9]+\\.[0-9]{6}$",
  a = "^      penalized loglikelihood:  -?[0-9]+\\.[0-9]{6}$",
  b = "^      loglikelihood:  -?[0-9]+\\.[0-9]{6}$",
  c = "^      penalty:  [0-9]+\\.[0-9]{6}$",
  d = "^      ascent of penalized loglikelihood:  -?[0-9]+\\.[0-9]{6}$",
  e = "^      estimated number of clusters:  [0-9]+$")

kinds <- function(lines) {
  paste(vapply(lines, function(l) {
    k <- names(line_kinds)[vapply(line_kinds, function(p) grepl(p, l), NA)]
    if (length(k) == 1) k else "?"
  }, ""), collapse = "")
}

test_that("verbose = 0 prints nothing", {
  r <- lasso_printed(out_args(verbose = 0))
  expect_identical(r$text, "")
  expect_false(is.null(r$fit))
})

test_that("verbose = 1 prints each iteration's lines in order, each ending in a newline", {
  r <- lasso_printed(out_args(verbose = 1))
  f <- r$fit
  expect_true(endsWith(r$text, "\n"))
  expect_identical(r$text, paste0(paste(r$lines, collapse = "\n"), "\n"))
  expect_match(kinds(r$lines), "^(OPS+abcde)+$")
  expect_identical(r$lines[startsWith(r$lines, "Outer loop:  ")],
                   sprintf("Outer loop:  %d", seq_len(f$iterations)))
  # The last iteration's summary is the returned fit.
  expect_identical(tail(r$lines, 5)[c(1, 2, 3, 5)],
                   c(sprintf("      penalized loglikelihood:  %f", f$pl),
                     sprintf("      loglikelihood:  %f", f$loglik),
                     sprintf("      penalty:  %f", f$penalty),
                     sprintf("      estimated number of clusters:  %d", as.integer(f$K))))
  # The last Q(psi): the pimat-weighted normal log-likelihood of the working
  # responses at the final variances, less the weighted penalty.
  mu <- as.matrix(f$mu)
  Qpsi <- sum(vapply(seq_along(out_pieces), function(i) {
    s <- out_pieces[[i]]
    V <- s$Z %*% f$Psi %*% t(s$Z) + f$sigma2 * diag(length(s$y))
    w <- as.vector(s$y - s$X %*% f$beta)
    sum(vapply(seq_len(ncol(mu)), function(k)
      f$pimat[i, k] * mvtnorm::dmvnorm(w, as.vector(s$Z %*% mu[, k]), V, log = TRUE), 0))
  }, 0)) - 0.3 * sqrt(length(f$pi)) * f$penalty
  psi_lines <- grep("Q\\(psi\\)", r$lines, value = TRUE)
  expect_identical(psi_lines[length(psi_lines)], sprintf("   Q(psi) = %f", Qpsi))
})

test_that("the first ascent is measured from -1e8", {
  r <- lasso_printed(out_args(verbose = 1, maxiter = 1))
  expect_identical(r$fit$iterations, 1)
  expect_identical(r$lines[length(r$lines) - 1],
                   sprintf("      ascent of penalized loglikelihood:  %f", r$fit$pl + 1e8))
})

test_that("any verbose other than 0, NaN included, prints the same text", {
  one <- lasso_printed(out_args(verbose = 1))$text
  for (v in c(NaN, -2, 1e-300))
    expect_identical(lasso_printed(out_args(verbose = v))$text, one, info = v)
})

test_that("maxinner = 1 runs exactly one inner pass per outer iteration", {
  r <- lasso_printed(out_args(verbose = 1, maxinner = 1, tolinner = 0))
  expect_match(kinds(r$lines), "^(OPSabcde)+$")
})
