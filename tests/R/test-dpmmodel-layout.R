# The draws matrix has one block per quantity present, in a fixed order. Priors
# so tight that each block's draws land on a value of its own make every block
# recognisable by position.

tight <- list(m0 = 1000, s0 = 1e-10,            # Q near 1000
              aR = 1e8, bR = 5e8,               # R near 5
              atau = 1e8, btau = 1.1e9,         # tau2 near 11
              apsi = 1e8, bpsi = 3e8,           # psi near 3
              mu0 = -500, s2mu = 1e-10,         # mu near -500
              aomega = 1e8, bomega = 7e8,       # omega near 7
              alphamode = 1L, alphastart = 0.123)

test_that("columns and block offsets follow the counts that are positive", {
  q <- 4
  S <- 3
  for (p in c(0, 2)) for (K in c(0, 3)) for (m in c(0, 2)) {
    info <- sprintf("p = %d, K = %d, m = %d", p, K, m)
    d <- dpm_data(q = q, n = 3, p = p, K = K, m = m, seed = 2)
    a <- do.call(dpm_args, c(d, list(ncomp = as.integer(S), nsave = 4L), tight))
    draws <- dpm_call(a)
    width <- 1 + (if (p > 0) 3 * p else 0) + (if (K > 0) K + 1 else 0) +
      (if (m > 0) 2 * m * q + 3 * m + q + 2 else 0)
    expect_identical(dim(draws), c(4L, as.integer(width)), info = info)
    expect_identical(names(attributes(draws)), "dim", info = info)

    cols <- dpm_columns(a)
    near <- function(block, value, tol) {
      v <- draws[, cols[[block]], drop = FALSE]
      expect_true(all(abs(v - value) < tol), info = paste(info, block))
    }
    expect_true(all(draws[, cols$sigma2] > 0), info = info)
    if (p > 0) {
      near("Q", 1000, 1e-3)
      near("R", 5, 1e-2)
    }
    if (K > 0) near("tau2", 11, 1e-2)
    if (m > 0) {
      near("psi", 3, 1e-2)
      near("mu", -500, 1e-3)
      near("omega", 7, 1e-2)
      expect_true(all(draws[, cols$alpha] == 0.123), info = info)
      labels <- draws[, cols$labels, drop = FALSE]
      expect_true(all(labels %in% seq_len(S)), info = info)
      expect_equal(draws[, cols$occupied], apply(labels, 1, function(l) length(unique(l))),
                   info = info)
    }
  }
})
