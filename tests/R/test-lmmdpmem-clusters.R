# Well-separated clusters of subjects are found from a generous truncation
# level: the right number of occupied components, the true partition, and
# cluster means and weights near the truth.

test_that("three simulated clusters are recovered from N = 10 and N = 15", {
  cases <- list(list(seed = 1, sizes = c(25, 20, 15), N = 10),
                list(seed = 2, sizes = c(20, 20, 20), N = 15))
  for (case in cases) {
    info <- sprintf("seed %d, N = %d", case$seed, case$N)
    set.seed(case$seed)
    d <- simulate_clusters(lmm_three_means, case$sizes)
    mu <- lmmdpmem_start_means(d$y, d$X, d$Z, d$groupsizes, case$N)
    fit <- lmm_fit(lmmdpmem_args(d$y, d$X, d$Z, d$groupsizes, N = case$N, mu = mu))
    expect_identical(fit$K, 3, info = info)
    expect_identical(adjusted_rand_index(fit$membership, d$cluster), 1, info = info)
    # found cluster of each true one, by its subjects
    found <- as.integer(tapply(fit$membership, d$cluster, function(m) m[1]))
    expect_setequal(found, 1:3)  # the occupied components come first
    expect_equal(fit$pi[found], case$sizes / sum(case$sizes), tolerance = 0.05, scale = 1,
                 info = info)
    expect_equal(fit$mu[, found] + fit$beta, lmm_three_means, tolerance = 0.3, scale = 1, info = info)
    expect_equal(fit$sigma2, 0.25, tolerance = 0.05, scale = 1, info = info)
    expect_true(all(fit$pi[-found] <= 1e-10), info = info)
  }
})
