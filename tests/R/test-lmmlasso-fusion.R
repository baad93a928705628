# The fusion penalty at work: lambda > 0 merges close components and cuts the
# empty ones; lambda = 0, lambda < 0 and NaN never merge or cut.

clu <- lasso_three_clusters()
clu_args <- function(N = 6, mu = lasso_three_starts, ...)
  with(clu, lasso_args(y, X, Z, groupsizes, N = N, mu = mu, ...))

test_that("a positive lambda fuses the start pairs into the three simulated clusters", {
  r <- lasso_printed(clu_args(lambda = 0.3, verbose = 1))
  f <- r$fit
  expect_identical(f$K, 3)
  expect_identical(length(f$pi), 3L)
  expect_identical(dim(f$mu), c(1L, 3L))
  expect_identical(dim(f$pimat), c(36L, 3L))
  # Every simulated cluster is one fitted component, and no two share one.
  tab <- table(clu$cluster, f$membership)
  expect_identical(dim(tab), c(3L, 3L))
  expect_identical(sort(as.vector(tab)), c(rep(0L, 6), rep(12L, 3)))
  expect_equal(sort(as.vector(f$mu) + f$beta), c(-3, 0, 3), tolerance = 0.25)
  # N only falls, and the last count printed is the one returned.
  counts <- as.numeric(sub(".*:  ", "", grep("estimated number of clusters", r$lines, value = TRUE)))
  expect_identical(counts[1], 6)
  expect_true(all(diff(counts) <= 0))
  expect_identical(counts[length(counts)], f$K)
})

test_that("a large lambda fuses every component into one", {
  f <- lasso_printed(clu_args(lambda = 5))$fit
  expect_identical(f$K, 1)
  expect_identical(f$pi, 1)
  expect_identical(f$membership, rep(1, 36))
  expect_identical(f$penalty, 0)
})

test_that("lambda = 0 keeps all N components and K as given", {
  f <- lasso_printed(clu_args(lambda = 0, maxiter = 30))$fit
  expect_identical(length(f$pi), 6L)
  expect_identical(f$K, 6)
  expect_identical(f$pl, f$loglik)
  expect_equal(f$penalty, sum(lasso_pair_distances(f$mu)), tolerance = 1e-14)
  expect_true(f$penalty > 0)
})

test_that("lambda = 0 with K < N: closed-form means for 1..K, the other columns are 0", {
  r <- lasso_printed(clu_args(lambda = 0, K = 4, maxiter = 2, verbose = 1))
  f <- r$fit
  expect_identical(f$K, 4)
  expect_identical(length(f$pi), 6L)
  expect_identical(f$mu[, 5:6], c(0, 0))
  expect_true(all(f$mu[, 1:4] != 0))
  expect_identical(unique(grep("estimated number", r$lines, value = TRUE)),
                   "      estimated number of clusters:  4")

  # The columns held at 0 still take posterior mass, so this is no EM: here
  # the third iteration loses likelihood and the fit ends with the decrease
  # error, after that iteration's progress lines.
  r <- lasso_printed(clu_args(lambda = 0, K = 4, maxiter = 10, verbose = 1))
  expect_null(r$fit)
  expect_identical(r$error, "Penalized loglikelihood is decreasing!\n")
  last <- tail(r$lines, 5)
  expect_match(last[1], "^      penalized loglikelihood:  -[0-9]+\\.[0-9]{6}$")
  expect_match(last[4], "^      ascent of penalized loglikelihood:  -[0-9]+\\.[0-9]{6}$")
  expect_identical(last[5], "      estimated number of clusters:  4")
  expect_identical(sum(startsWith(r$lines, "Outer loop:  ")), 3L)
})

test_that("the merge threshold is 0.01, strict, and the emptied component is cut at once", {
  # q = 1: the distance of means 0 and 0.01 is exactly the double 0.01.
  # (kcount caps the searches, which never converge with a NaN lambda.)
  one <- function(mu, lambda = 0.5) {
    r <- lasso_printed(clu_args(lambda = lambda, maxiter = 1, verbose = 1, kcount = 200L,
                                mu = mu, N = 3, pi = c(0.2, 0.5, 0.3)))
    list(K = r$fit$K, N = length(r$fit$pi),
         printed = grep("estimated number", r$lines, value = TRUE))
  }
  at <- one(c(0, 3, 0.01))
  expect_identical(at$K, 3)
  below <- one(c(0, 3, 0.0099))
  expect_identical(below$K, 2)
  expect_identical(below$N, 2L)
  expect_identical(below$printed, "      estimated number of clusters:  2")
  # No merge without a positive lambda, even for equal means.
  for (lambda in c(0, -0.5)) {
    same <- one(c(0, 0, 0), lambda = lambda)
    expect_identical(same$N, 3L, info = lambda)
    expect_identical(same$K, 3, info = lambda)  # argument 5 as given
  }
})

test_that("with lambda > 0, components of start weight 0 are cut before the first E-step", {
  r <- lasso_printed(clu_args(lambda = 0.3, maxiter = 1, verbose = 1,
                              pi = c(0.4, 0, 0.3, 0, 0.3, 0)))
  f <- r$fit
  expect_identical(r$lines[grep("estimated number", r$lines)], "      estimated number of clusters:  3")
  expect_identical(f$K, 3)
  expect_identical(dim(f$pimat), c(36L, 3L))
  # The survivors are the start means -3.2, 0.2 and 3.2 (in weight order);
  # one iteration moves them only a little.
  expect_equal(as.vector(f$mu) + f$beta, c(-3.2, 0.2, 3.2), tolerance = 0.3)
})

test_that("a negative lambda rewards distance: pl adds |lambdafactor| times the penalty", {
  f <- lasso_printed(clu_args(lambda = -0.05, maxiter = 5))$fit
  expect_identical(length(f$pi), 6L)
  expect_identical(f$K, 6)
  expect_equal(f$pl, f$loglik + 0.05 * sqrt(6) * f$penalty, tolerance = 1e-14)
})

test_that("a NaN or infinite lambda, with which every objective would be NaN, is refused", {
  for (lambda in c(NaN, NA, Inf, -Inf)) {
    r <- lasso_printed(clu_args(lambda = lambda, maxiter = 3, verbose = 1))
    expect_true(startsWith(r$error, "argument 24 (lambda) must be a finite number, not "),
                info = r$error)
    expect_identical(r$text, "")
  }
})

test_that("lambda = 0 and an empty component among the first K: the notice, then an R error", {
  # The third start mean is so far off that its posteriors underflow to 0.
  for (verbose in c(0, 1)) {
    r <- lasso_printed(clu_args(lambda = 0, N = 3, mu = c(-3, 0, 1e4), verbose = verbose))
    expect_false(is.null(r$error), info = verbose)
    expect_true(grepl("singular", r$error, ignore.case = TRUE), info = r$error)
    notice <- "Error: Matrix summat is singular for cluster 3"
    expect_identical(sum(r$lines == notice), 1L, info = verbose)
    if (verbose == 0) expect_identical(r$text, paste0(notice, "\n"))
  }
  # Outside the first K the empty component is left alone: its weight and
  # posteriors stay 0, and Q(pi) = 0 log 0 is NaN.
  r <- lasso_printed(clu_args(lambda = 0, N = 3, K = 2, mu = c(-3, 0, 3), pi = c(0.5, 0.5, 0),
                              maxiter = 2, verbose = 1))
  expect_null(r$error)
  expect_identical(r$fit$pi[3], 0)
  expect_identical(r$fit$pimat[, 3], rep(0, 36))
  expect_true(all(grepl("^   Q\\(pi\\) = -?nan$", grep("Q\\(pi\\)", r$lines, value = TRUE))))
})
