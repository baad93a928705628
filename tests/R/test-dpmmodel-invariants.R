# Properties that every stored row must have, whatever the draws.

run_mixture <- function(K, S = 4L, nsave = 60L, ...) {
  d <- dpm_data(q = 8, n = 3, p = 1, K = K, m = 2, seed = 4)
  a <- with(d, dpm_args(y, groupsizes, X, B, Zall, ncomp = S, nsave = nsave, ...))
  list(a = a, draws = dpm_call(a), cols = dpm_columns(a))
}

test_that("labels, occupied counts and subject atoms agree in every row", {
  set.seed(31)
  for (K in c(0, 2)) {
    r <- run_mixture(K, alphamode = 2L)
    q <- r$a$nsubj
    m <- r$a$nranef
    for (row in seq_len(nrow(r$draws))) {
      x <- r$draws[row, ]
      labels <- x[r$cols$labels]
      theta <- matrix(x[r$cols$theta], m, q, byrow = TRUE)
      b <- matrix(x[r$cols$b], m, q, byrow = TRUE)
      expect_true(all(labels %in% seq_len(r$a$ncomp)))
      expect_equal(x[r$cols$occupied], length(unique(labels)))
      # Subjects share their atom exactly when they share their label.
      same_label <- outer(labels, labels, "==")
      same_atom <- outer(seq_len(q), seq_len(q), Vectorize(function(i, j) identical(theta[, i], theta[, j])))
      expect_identical(same_atom, same_label)
      expect_true(x[r$cols$alpha] > 0)
      if (K > 0) expect_true(all(abs(rowSums(b)) < 1e-12), info = "b is centred with a spline block")
    }
  }
})

test_that("with one component every label is 1 and alpha is drawn from its Gamma prior", {
  set.seed(32)
  r <- run_mixture(K = 0, S = 1L, nsave = 2000L, alphamode = 2L, aalpha = 3, balpha = 2)
  expect_true(all(r$draws[, r$cols$labels] == 1))
  expect_true(all(r$draws[, r$cols$occupied] == 1))
  alpha <- r$draws[, r$cols$alpha]
  expect_gt(ks.test(alpha, "pgamma", shape = 3, rate = 2)$p.value, 0.001)
})

test_that("alpha follows its mode", {
  set.seed(33)
  grid <- c(0.3, 1, 2.5)
  modes <- list(list(mode = 1L, prior = c(1, 1, 1), allowed = 0.77),
                list(mode = 7L, prior = c(1, 1, 1), allowed = 0.77),
                list(mode = 3L, prior = c(1, 1, 1), allowed = grid),
                list(mode = 3L, prior = c(0, 0, 0), allowed = grid[1]))
  for (md in modes) {
    r <- run_mixture(K = 0, alphamode = md$mode, alphastart = 0.77, alphagrid = grid,
                     alphaprior = md$prior)
    expect_true(all(r$draws[, r$cols$alpha] %in% md$allowed), info = paste(md$mode, md$prior))
  }
})
