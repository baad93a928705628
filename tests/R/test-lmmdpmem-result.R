# The result list of R_lmmDPMEM: its elements, kinds, shapes and the
# identities that bind them.

kind_tags <- c("Vektor", "Vektor", "Matrix", "Vektor", "Matrix", "Matrix", "Matrix",
               rep("Skalar", 10), "Vektor", "Matrix")

d <- lmm_small_data()
args <- lmm_small_args(d)
fit <- lmm_fit_raw(args)

test_that("the list has 19 elements named by their kind", {
  expect_type(fit, "list")
  expect_length(fit, 19)
  expect_identical(names(fit), kind_tags)
  expect_identical(names(attributes(fit)), "names")
})

test_that("every element is a double object of its kind and shape", {
  n <- length(d$groupsizes); N <- args$N; p <- args$p; q <- args$nrandom
  t <- fit[[10]]
  shapes <- list(n, N, c(n, N), p, c(q, N), c(q, n), c(q, q),
                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, N, c(n, t))
  for (i in seq_along(fit)) {
    x <- fit[[i]]
    info <- sprintf("element %d", i - 1)
    expect_type(x, "double")
    if (kind_tags[i] == "Matrix") {
      expect_identical(names(attributes(x)), "dim", info = info)
      expect_identical(dim(x), as.integer(shapes[[i]]), info = info)
    } else {
      expect_null(attributes(x), info)
      expect_length(x, shapes[[i]])
    }
  }
})

test_that("the elements agree with each other", {
  named <- setNames(fit, lmmdpmem_result_names)
  with(named, {
    expect_identical(pl, penalty + loglik)
    expect_identical(K, as.double(sum(pi > 1e-10)))
    expect_identical(iterations, as.double(ncol(history)))
    expect_identical(membership, history[, iterations])
    expect_identical(membership, as.double(lmm_last_argmax(pimat)))
    expect_true(all(history %in% seq_len(args$N)))
    expect_equal(rowSums(pimat), rep(1, nrow(pimat)), tolerance = 1e-12)
    expect_identical(v[length(v)], 1)
    expect_equal(Psi, t(Psi))
    expect_true(all(eigen(Psi, symmetric = TRUE)$values >= 0) && sigma2 > 0)
    # the centring leaves the weighted mean of the occupied means at 0
    expect_equal(as.vector(mu[, seq_len(K)] %*% pi[seq_len(K)]), c(0, 0), tolerance = 1e-8)
  })
})

test_that("among equal largest posteriors the highest position is the membership", {
  # Subject 1 lies exactly between the two start means -1 and 1 with equal
  # weights, so its two weighted densities are equal in the first E-step.
  y <- c(0, 0, 1.1, 0.9, 1.0, -1.1, -0.9, -1.0)
  groupsizes <- c(2, 3, 3)
  X <- matrix(1, length(y), 1)
  a <- lmmdpmem_args(y, X, X, groupsizes, N = 2, mu = matrix(c(-1, 1), 1),
                     pi = c(0.5, 0.5), maxiter = 1)
  tie <- lmm_fit(a)
  expect_identical(tie$pimat[1, 1], tie$pimat[1, 2])
  expect_identical(tie$membership[1], 2)
  expect_identical(tie$membership, as.double(lmm_last_argmax(tie$pimat)))
})

test_that("K bounds the mean step of the first iteration; maxiter 1 runs one iteration", {
  for (K in c(0L, 2L, 5L)) {
    a <- args
    a$K <- K
    a$maxiter <- 1L
    one <- lmm_fit(a)
    info <- sprintf("K = %d", K)
    expect_identical(one$iterations, 1, info = info)
    expect_identical(dim(one$history), c(length(d$groupsizes), 1L), info = info)
    expect_identical(one$membership, one$history[, 1], info = info)
    # the components are only permuted before the mean step: a column beyond
    # the bound is one of the start means, a column within it is not
    is_start <- apply(one$mu, 2, function(m) any(colSums(abs(a$mu - m)) == 0))
    expect_identical(is_start, seq_len(a$N) > K, info = info)
  }
})

test_that("N = 1 is an ordinary one-component fit", {
  a <- lmmdpmem_args(d$y, d$X, d$Z, d$groupsizes, N = 1, mu = matrix(0, 2, 1), pi = 1,
                     alpha = 0.7)
  one <- lmm_fit(a)
  expect_true(all(is.finite(unlist(one))))
  expect_lt(one$iterations, a$maxiter)
  expect_identical(one$pi, 1)
  expect_identical(one$v, 1)
  expect_identical(one$penalty, 0)
  expect_identical(one$pl, one$loglik)
  expect_identical(one$alpha, 0.7)
  expect_identical(one$membership, rep(1, length(d$groupsizes)))
  expect_identical(one$mu, matrix(0, 2, 1))
})
