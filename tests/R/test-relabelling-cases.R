# The stick-breaking and empty-dropping fits on ordinary, well-separated data
# (three known clusters, k-means starts, more components than clusters). From
# equal start weights the relabelling at the top of an iteration may lower
# the penalized log-likelihood, but the fits return, and their clusters
# hardly mix subjects of different true clusters; from decreasing start
# weights they shed the spare components and find the true clusters.

cases_env <- new.env()
cases_env$bench_dir <- file.path(here, "..", "..", "bench")
sys.source(file.path(cases_env$bench_dir, "simulate.R"), envir = cases_env)

fits <- list(
  tessaron_lmmdpmem = cases_env$call_tessaron_lmmdpmem,
  wembric_lmmdpmem = cases_env$call_wembric_lmmdpmem,
  tessaron_ammdpmem = cases_env$call_tessaron_ammdpmem,
  wembric_lmmempty = cases_env$call_wembric_lmmempty)

# The share of subjects that belong to the true cluster most common in their
# estimated cluster: 1 when the estimate splits true clusters but never mixes them.
purity <- function(estimated, truth) sum(apply(table(estimated, truth), 1, max)) / length(truth)

test_that("every fit of the case table returns, with clusters within the true ones", {
  for (seed in c(1, 5, 11)) {
    d <- cases_env$simulate_visits(90, seed)
    for (N in c(5, 8, 15)) {
      mu <- cases_env$kmeans_start_means(d, N)
      for (kind in names(fits)) {
        label <- sprintf("%s, seed %d, N = %d", kind, seed, N)
        run <- cases_env$run_captured(fits[[kind]](d, mu))
        expect_null(run$error, label = label)
        if (is.null(run$value)) next
        s <- cases_env$fit_summary(run$value, run$printed_iterations)
        expect_gte(s$K, 3, label = label)
        expect_gte(purity(s$membership, d$cluster), 0.95, label = label)
      }
    }
  }
})

test_that("from decreasing start weights the fits shed the spare components", {
  for (kind in names(fits)) {
    found <- NULL
    for (seed in c(1, 5, 11)) {
      d <- cases_env$simulate_visits(90, seed)
      for (N in c(5, 8, 15)) {
        start <- cases_env$fit_start(d, N, "decreasing")
        run <- cases_env$run_captured(fits[[kind]](d, start$mu,
                                                   cases_env$fit_settings(alpha = start$alpha),
                                                   start$pi))
        expect_null(run$error, label = sprintf("%s, seed %d, N = %d", kind, seed, N))
        if (is.null(run$value)) next
        s <- cases_env$fit_summary(run$value, run$printed_iterations)
        found <- rbind(found, c(K = s$K, ari = cases_env$adjusted_rand_index(s$membership, d$cluster)))
      }
    }
    expect_lte(mean(found[, "K"]), 3.6, label = kind)
    expect_gte(mean(found[, "ari"]), 0.95, label = kind)
  }
})
