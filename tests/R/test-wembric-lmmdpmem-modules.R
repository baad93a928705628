# Both modules export an R_lmmDPMEM; loaded together, each call reaches its
# own module and behaves as that module's fit, with its own module state.

d <- wdpm_simulate(c(-4, 0, 4), c(10, 10, 10), each = 5, seed = 4)
a <- wdpm_args(d$y, d$X, d$Z, d$groupsizes, N = 4, mu = c(-5, -1, 1, 5))

test_that("each module answers with its own list and its own console output", {
  w <- wdpm_run(a)
  tprinted <- capture.output(tfit <- wdpm_tessaron_call(a, verbose = 0))
  expect_identical(w$tags, wdpm_tags)
  expect_identical(names(tfit), wdpm_tessaron_tags)
  expect_false(identical(w$tags, names(tfit)))
  # Wembric always prints and watches Q(gamma); Tessaron is silent unless
  # asked, and then watches Q(psi).
  expect_match(w$printed, "   Q\\(gamma\\) = ")
  expect_false(grepl("Q(psi)", w$printed, fixed = TRUE))
  expect_identical(tprinted, character(0))
  tverbose <- capture.output(wdpm_tessaron_call(a, verbose = 1))
  expect_true(any(startsWith(tverbose, "   Q(psi) = ")))
  expect_false(any(startsWith(tverbose, "   Q(gamma) = ")))
  # Tessaron's list leads with the memberships and counts its iterations;
  # Wembric's leads with alpha and carries the Cholesky factor instead.
  expect_length(tfit[[1]], length(d$groupsizes))
  expect_identical(tfit[[10]], as.double(ncol(tfit[[19]])))
  expect_identical(w$fit$membership, w$fit$history[, ncol(w$fit$history)])
  expect_equal(w$fit$Psi, w$fit$L %*% t(w$fit$L), tolerance = 1e-14)
})

test_that("a Tessaron fit in between changes nothing of a Wembric fit, and back", {
  w1 <- wdpm_run(a)
  t1 <- wdpm_tessaron_call(a)
  other <- wdpm_args(d$y[1:20], d$X[1:20, ], d$Z[1:20, , drop = FALSE], d$groupsizes[1:4],
                     N = 2, mu = c(-1, 1))
  capture.output(wdpm_call(other))
  t2 <- wdpm_tessaron_call(a)
  w2 <- wdpm_run(a)
  expect_identical(w1, w2)
  expect_identical(t1, t2)
})

test_that("with one component both modules reach the same maximum likelihood", {
  a1 <- wdpm_args(d$y, d$X, d$Z, d$groupsizes, N = 1, mu = 0, maxiter = 500,
                  tolouter = 1e-10, tolinner = 1e-10)
  w <- wdpm_run(a1)$fit
  tfit <- wdpm_tessaron_call(a1)
  expect_equal(w$loglik, tfit[[15]], tolerance = 1e-4, scale = 1)
  expect_equal(w$beta, tfit[[4]], tolerance = 1e-4, scale = 1)
})
