# Arguments R_lmmDPMEM rejects: each gives an R error that names the
# argument, before any output, and R goes on as before.

good <- lmm_small_args(verbose = 1)
invisible(capture.output(reference <- lmm_fit_raw(good)))
n <- length(good$groupsizes)

with_arg <- function(...) {
  a <- good
  changes <- list(...)
  for (name in names(changes)) a[name] <- list(changes[[name]])
  a
}

bad_inputs <- list(
  # storage types and empty scalars
  list(with_arg(verbose = 1L), "argument 1 \\(verbose\\) must be a double vector"),
  list(with_arg(n = as.double(n)), "argument 2 \\(n\\) must be an integer vector"),
  list(with_arg(ntot = 74), "argument 3 \\(ntot\\) must be an integer vector"),
  list(with_arg(N = integer(0)), "argument 4 \\(N\\) must be an integer vector of length >= 1"),
  list(with_arg(kcount = NULL), "argument 15 \\(kcount\\) must be an integer vector"),
  list(with_arg(tolouter = numeric(0)), "argument 11 \\(tolouter\\) must be a double vector of length >= 1"),
  list(with_arg(alpha = "1"), "argument 24 \\(alpha\\) must be a double vector"),
  list(with_arg(groupsizes = as.integer(good$groupsizes)), "argument 16 \\(groupsizes\\) must be a double vector"),
  list(with_arg(y = as.list(good$y)), "argument 17 \\(y\\) must be a double vector"),
  list(with_arg(X = as.vector(good$X)), "argument 18 \\(X\\) must be a double matrix"),
  list(with_arg(Zall = `storage.mode<-`(good$Zall, "integer")), "argument 19 \\(Zall\\) must be a double matrix"),
  list(with_arg(mu = NULL), "argument 21 \\(mu\\) must be a double matrix"),
  # counts and bounds
  list(with_arg(n = 0L), "argument 2 \\(n\\) must be >= 1"),
  list(with_arg(N = 0L), "argument 4 \\(N\\) must be >= 1"),
  list(with_arg(K = 6L), "argument 5 \\(K\\) must lie in 0 \\.\\. N"),
  list(with_arg(K = -1L), "argument 5 \\(K\\) must lie in 0 \\.\\. N"),
  list(with_arg(nrandom = 0L), "argument 7 \\(nrandom\\) must be >= 1"),
  list(with_arg(p = 1L, X = good$X[, 1, drop = FALSE], beta = 0),
       "argument 6 \\(p\\) must be >= nrandom"),
  list(with_arg(nvarpar = 3L), "argument 8 \\(nvarpar\\) must be nrandom \\* \\(nrandom \\+ 1\\) / 2 \\+ 1 = 4"),
  list(with_arg(nvarpar = 5L), "argument 8 \\(nvarpar\\) must be .* = 4"),
  list(with_arg(maxiter = 0L), "argument 9 \\(maxiter\\) must be >= 1"),
  list(with_arg(maxinner = 0L), "argument 10 \\(maxinner\\) must be >= 1"),
  # shapes against n, N, p, q and the stacked rows
  list(with_arg(X = good$X[-1, ]), "argument 18 \\(X\\) must be a 91 x 2 matrix, not 90 x 2"),
  list(with_arg(X = cbind(good$X, 1)), "argument 18 \\(X\\) must be a 91 x 2 matrix, not 91 x 3"),
  list(with_arg(Zall = good$Zall[, 1, drop = FALSE]), "argument 19 \\(Zall\\) must be a 91 x 2 matrix"),
  list(with_arg(Psi = diag(3)), "argument 20 \\(Psi\\) must be a 2 x 2 matrix"),
  list(with_arg(mu = cbind(good$mu, 0)), "argument 21 \\(mu\\) must be a 2 x 5 matrix, not 2 x 6"),
  list(with_arg(beta = c(good$beta, 0)), "argument 22 \\(beta\\) must have length 2, not 3"),
  list(with_arg(pi = good$pi[-1]), "argument 23 \\(pi\\) must have length 5, not 4"),
  # groupsizes that do not cut the stacked rows
  list(with_arg(groupsizes = good$groupsizes + c(1, rep(0, n - 1))),
       "the groupsizes add up to 92 rows but y has 91"),
  list(with_arg(groupsizes = good$groupsizes[-n]), "argument 16 \\(groupsizes\\) must have length >= 20, not 19"),
  list(with_arg(groupsizes = c(0, good$groupsizes[-1])), "groupsizes entry 1 must be a finite count"),
  list(with_arg(groupsizes = c(NaN, good$groupsizes[-1])), "groupsizes entry 1 must be a finite count"))

test_that("bad inputs give an R error naming the argument, before any output", {
  expect_identical(length(good$y), 91L)  # the sizes the messages name
  for (case in bad_inputs) {
    out <- capture.output(err <- tryCatch(lmm_fit_raw(case[[1]]), error = identity))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[2]])
    expect_identical(out, character(0), info = case[[2]])
  }
  invisible(capture.output(again <- lmm_fit_raw(good)))
  expect_identical(again, reference)
})

test_that("a matrix where a vector goes is the vec2col error", {
  one <- lmmdpmem_args(1:2 / 2, matrix(1, 2, 1), matrix(1, 2, 1), 2, N = 1, mu = matrix(0, 1, 1))
  expect_identical(one$n, 1L)
  cases <- list(
    pi_1x1 = within(one, pi <- matrix(1, 1, 1)),
    beta_1x1 = within(one, beta <- matrix(0, 1, 1)),
    groupsizes_column = with_arg(groupsizes = matrix(good$groupsizes)),
    y_column = with_arg(y = matrix(good$y)),
    beta_row = with_arg(beta = matrix(good$beta, 1)))
  for (case in names(cases)) {
    err <- tryCatch(lmm_fit_raw(cases[[case]]), error = identity)
    expect_identical(conditionMessage(err), "Argument of vec2col is a matrix\n", info = case)
  }
  expect_length(lmm_fit_raw(one), 19)
  invisible(capture.output(again <- lmm_fit_raw(good)))
  expect_identical(again, reference)
})
