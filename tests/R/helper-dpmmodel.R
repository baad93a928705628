# The argument list of R_DPMmodel from the stacked data; every other
# argument has a plain default that `...` overrides by name.
dpm_args <- function(y, groupsizes, X = NULL, B = NULL, Zall = NULL, Kpen = NULL, ...) {
  designs <- Filter(Negate(is.null), list(X = X, B = B, Zall = Zall, Kpen = Kpen))
  a <- do.call(routine_args, c(list("tessaron", "R_DPMmodel", y = y, groupsizes = groupsizes,
                                    ncomp = 3L, burnin = 0L, nsave = 5L, printevery = 1000000L),
                               designs))
  changes <- list(...)
  stopifnot(all(names(changes) %in% names(a)))
  a[names(changes)] <- changes
  a
}

dpm_call <- function(a) routine_call("tessaron", "R_DPMmodel", a, named = FALSE)

# Columns of each block of the draws matrix for the counts in a, as the
# result layout lists them (absent blocks are integer(0)).
dpm_columns <- routine_draw_columns

# Stacked data of q subjects with n rows each: p covariates, K spline columns
# and m random-effect columns (the first an intercept), drawn from seed.
dpm_data <- function(q, n, p, K, m, seed = 1) {
  set.seed(seed)
  ntot <- q * n
  X <- if (p > 0) matrix(rnorm(ntot * p), ntot, p) else NULL
  B <- if (K > 0) matrix(runif(ntot * K), ntot, K) else NULL
  Zall <- if (m > 0) cbind(1, matrix(rnorm(ntot * (m - 1)), ntot, m - 1)) else NULL
  list(y = rnorm(ntot), groupsizes = rep(n, q), X = X, B = B, Zall = Zall)
}
