# Bad arguments end the call with an R error naming the argument, before any
# iteration runs (printevery = 1 would print a line for the first one).

d <- dpm_data(q = 4, n = 3, p = 1, K = 1, m = 1, seed = 6)
good <- with(d, dpm_args(y, groupsizes, X, B, Zall, printevery = 1L, nsave = 2L))

bad <- list(
  list(list(nsubj = 0L), "argument 1 (nsubj) must be >= 1, not 0"),
  list(list(ncomp = 0L), "argument 3 (ncomp) must be >= 1, not 0"),
  list(list(nfixed = -1L), "argument 4 (nfixed) must be >= 0, not -1"),
  list(list(nranef = -2L), "argument 5 (nranef) must be >= 0, not -2"),
  list(list(nspline = -1L), "argument 15 (nspline) must be >= 0, not -1"),
  list(list(burnin = -1L), "argument 17 (burnin) must be >= 0, not -1"),
  list(list(nsave = -1L), "argument 18 (nsave) must be >= 0, not -1"),
  list(list(thin = 0L), "argument 19 (thin) must be >= 1, not 0"),
  list(list(printevery = 0L), "argument 20 (printevery) must be >= 1, not 0"),
  list(list(thin = 100000L, nsave = 100000L), "argument 19 (thin) times nsave plus burnin"),
  list(list(burnin = .Machine$integer.max, nsave = 1L), "argument 19 (thin) times nsave plus burnin"),
  list(list(nsave = 2000000000L), "argument 18 (nsave) gives a draws matrix"),
  list(list(groupsizes = c(3, 3, 3)), "argument 6 (groupsizes) must have length 4, not 3"),
  list(list(groupsizes = c(3, 3, 3, 2)), "argument 6 (groupsizes) must sum to ntot = 12 rows, not 11"),
  list(list(groupsizes = c(3, 3, -3, 9)), "argument 6 (groupsizes) must hold finite counts >= 0"),
  list(list(groupsizes = c(3, 3, NaN, 3)), "argument 6 (groupsizes) must hold finite counts >= 0"),
  list(list(ntot = 11L), "argument 6 (groupsizes) must sum to ntot = 11 rows, not 12"),
  list(list(y = d$y[-1]), "argument 7 (y) must have length 12, not 11"),
  list(list(xbeta = numeric(13)), "argument 8 (xbeta) must have length 12, not 13"),
  list(list(zbbar = numeric(0)), "argument 9 (zbbar) must have length 12, not 0"),
  list(list(bgamma = numeric(1)), "argument 10 (bgamma) must have length 12, not 1"),
  list(list(zb = numeric(24)), "argument 11 (zb) must have length 12, not 24"),
  list(list(X = cbind(d$X, 1)), "argument 12 (X) must be a 12 x 1 matrix, not 12 x 2"),
  list(list(B = d$B[-1, , drop = FALSE]), "argument 13 (B) must be a 12 x 1 matrix, not 11 x 1"),
  list(list(Zall = matrix(1, 12, 0)), "argument 14 (Zall) must be a 12 x 1 matrix, not 12 x 0"),
  list(list(Kpen = diag(2)), "argument 16 (Kpen) must be a 1 x 1 matrix, not 2 x 2"),
  list(list(alphamode = 3L, alphagrid = numeric(0), alphaprior = numeric(0)),
       "argument 40 (alphagrid) must have length >= 1, not 0"),
  list(list(alphamode = 3L, alphaprior = c(1, 1)), "argument 41 (alphaprior) must have length 3, not 2"),
  list(list(nsave = 5), "argument 18 (nsave) must be an integer vector"),
  list(list(asigma = 1L), "argument 21 (asigma) must be a double vector"),
  list(list(rankdef = integer(0)), "argument 27 (rankdef) must be an integer vector of length >= 1"),
  list(list(X = as.integer(d$X)), "argument 12 (X) must be a double matrix"),
  list(list(y = matrix(d$y)), "Argument of vec2col is a matrix")
)

test_that("each bad argument is named in an R error before anything is printed", {
  for (case in bad) {
    a <- good
    a[names(case[[1]])] <- case[[1]]
    message <- NULL
    out <- capture.output(message <- tryCatch({
      dpm_call(a)
      "(no error)"
    }, error = conditionMessage))
    expect_true(startsWith(message, case[[2]]), info = paste(case[[2]], "got:", message))
    expect_identical(out, character(0), info = case[[2]])
  }
})

test_that("R carries on after the errors, and unequal alpha grids are fine outside mode 3", {
  a <- good
  a$alphaprior <- c(1, 1)
  out <- capture.output(draws <- dpm_call(a))
  expect_identical(dim(draws), c(2L, as.integer(length(unlist(dpm_columns(a))))))
  expect_identical(out, c("Iteration:  1", "Iteration:  2"))
})
