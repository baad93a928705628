# Named arguments and named results for the seven entry routines of the
# Tessaron and Wembric modules (doc/routines.md describes each of them).
#
#   source("R/routines.R")
#   dyn.load("build/tessaron/tessaron.so")
#   a <- routine_args("tessaron", "R_lmmDPMEM", y = y, X = X, Zall = Z,
#                     groupsizes = groupsizes, mu = mu)
#   fit <- routine_call("tessaron", "R_lmmDPMEM", a)
#   fit$membership
#
# The modules take their arguments by position and coerce nothing; here every
# routine's positional order stands once, as the argument names the modules
# use in their messages ("argument 13 (reqmin) ..."), and a list built by
# routine_args() is a named list in that order, so that any argument can be
# replaced by name before the call.

# ---------------------------------------------------------------- orders

# The .Call order of each routine. Routines that share a run of arguments are
# written as the difference from the one they share it with.
routine_orders <- local({
  dpmem <- c("verbose", "n", "ntot", "N", "K", "p", "nrandom", "nvarpar", "maxiter", "maxinner",
             "tolouter", "tolinner", "reqmin", "konvge", "kcount", "groupsizes", "y", "X", "Zall",
             "Psi", "mu", "beta", "pi", "alpha", "sigma2")
  renamed <- function(order, from, to) replace(order, order == from, to)
  # Wembric's fusion fits: Tessaron's list without the verbose switch, up to pi.
  fusion <- dpmem[2:23]
  list(
    tessaron = list(
      R_lmmDPMEM = dpmem,
      R_lmmLASSO = renamed(dpmem, "alpha", "lambda"),
      R_ammDPMEM = c(dpmem[1:5], "nbasis", dpmem[6:15], "nunpen", "unused vector", "groupsizes",
                     "y", "unused matrix", "Wu", "Wp", "B", "X", "Zall", "Psi", "mu", "beta",
                     "betau", "gamma", "pi", "alpha", "tau2", "sigma2"),
      R_DPMmodel = c("nsubj", "ntot", "ncomp", "nfixed", "nranef", "groupsizes", "y", "xbeta",
                     "zbbar", "bgamma", "zb", "X", "B", "Zall", "nspline", "Kpen", "burnin",
                     "nsave", "thin", "printevery", "asigma", "bsigma", "aR", "bR", "m0", "s0",
                     "rankdef", "atau", "btau", "apsi", "bpsi", "aomega", "bomega", "mu0", "s2mu",
                     "alphastart", "alphamode", "aalpha", "balpha", "alphagrid", "alphaprior",
                     "sigma2start")),
    wembric = list(
      R_lmmDPMEM = renamed(setdiff(dpmem, c("verbose", "reqmin", "konvge", "kcount")), "mu", "mumat"),
      R_lmmLASSO = c(renamed(fusion, "mu", "mumat"), "lambda", "sigma2"),
      R_lmmEMPTY = c(fusion, "sigma2")))
})

# R storage of each argument, the same in every routine that takes it:
# "integer" and "double" scalars, double "vector"s and double "matrix"es.
routine_storage <- local({
  kinds <- list(
    integer = c("n", "ntot", "N", "K", "p", "nrandom", "nvarpar", "maxiter", "maxinner", "konvge",
                "kcount", "nbasis", "nunpen", "nsubj", "ncomp", "nfixed", "nranef", "nspline",
                "burnin", "nsave", "thin", "printevery", "rankdef", "alphamode"),
    double = c("verbose", "tolouter", "tolinner", "reqmin", "alpha", "lambda", "sigma2", "tau2",
               "asigma", "bsigma", "aR", "bR", "m0", "s0", "atau", "btau", "apsi", "bpsi",
               "aomega", "bomega", "mu0", "s2mu", "alphastart", "aalpha", "balpha",
               "sigma2start"),
    vector = c("groupsizes", "y", "beta", "pi", "unused vector", "betau", "gamma", "xbeta",
               "zbbar", "bgamma", "zb", "alphagrid", "alphaprior"),
    matrix = c("X", "Zall", "Psi", "mu", "mumat", "unused matrix", "Wu", "Wp", "B", "Kpen"))
  unlist(lapply(names(kinds), function(k) setNames(rep(k, length(kinds[[k]])), kinds[[k]])))
})

routine_order <- function(package, routine) {
  order <- routine_orders[[package]][[routine]]
  if (is.null(order)) stop(sprintf("no routine %s in module %s", routine, package), call. = FALSE)
  order
}

# ---------------------------------------------------------------- results

# The elements of each result list, in list order. R_DPMmodel returns one
# matrix of draws; its names are those of the column blocks
# (routine_draw_columns).
routine_result_names <- list(
  tessaron = list(
    R_lmmDPMEM = c("membership", "pi", "pimat", "beta", "mu", "b", "Psi", "sigma2", "K",
                   "iterations", "squared_error", "log_score", "crps", "pl", "loglik", "penalty",
                   "alpha", "v", "history"),
    R_lmmLASSO = c("membership", "pi", "pimat", "beta", "mu", "b", "Psi", "sigma2", "K",
                   "iterations", "squared_error", "log_score", "crps", "pl", "loglik", "penalty"),
    R_ammDPMEM = c("alpha", "pimat", "pi", "v", "membership", "betau", "gamma", "a", "beta", "mu",
                   "b", "Psi", "sigma2", "tau2", "K", "pl", "loglik", "spline_penalty",
                   "stick_penalty"),
    R_DPMmodel = c("sigma2", "beta", "Q", "R", "gamma", "tau2", "b", "theta", "psi", "mu",
                   "omega", "occupied", "alpha", "labels")),
  wembric = list(
    R_lmmDPMEM = c("alpha", "pimat", "pi", "v", "history", "membership", "mu", "beta", "b",
                   "sigma2", "Psi", "L", "K", "squared_error", "log_score", "crps", "pl",
                   "loglik", "penalty"),
    R_lmmLASSO = c("lambda", "pimat", "pi", "history", "membership", "mu", "beta", "b", "sigma2",
                   "Psi", "L", "K", "squared_error", "log_score", "crps", "pl", "loglik",
                   "penalty"),
    R_lmmEMPTY = c("pimat", "pi", "history", "membership", "mu", "beta", "b", "sigma2", "Psi", "L",
                   "K", "constant", "log_score", "crps", "pl", "loglik", "penalty")))

# Columns of each block of R_DPMmodel's draws matrix for the sizes in a
# (a list as routine_args makes it); a block the model lacks is integer(0).
routine_draw_columns <- function(a) {
  p <- a$nfixed; K <- a$nspline; m <- a$nranef; q <- a$nsubj
  sizes <- c(sigma2 = 1, beta = p, Q = p, R = p, gamma = K, tau2 = if (K > 0) 1 else 0,
             b = m * q, theta = m * q, psi = m, mu = m, omega = m,
             occupied = if (m > 0) 1 else 0, alpha = if (m > 0) 1 else 0, labels = if (m > 0) q else 0)
  ends <- cumsum(sizes)
  lapply(setNames(seq_along(sizes), names(sizes)),
         function(i) seq_len(sizes[i]) + ends[i] - sizes[i])
}

# ---------------------------------------------------------------- building

# values (a named list, in any order) as the routine's argument list: in .Call
# order, each in its storage. Names the routine does not take are an error,
# or left out with others = "drop".
routine_list <- function(package, routine, values, others = c("refuse", "drop")) {
  order <- routine_order(package, routine)
  missing <- setdiff(order, names(values))
  if (length(missing))
    stop(sprintf("%s (%s) needs a value for %s", routine, package, paste(missing, collapse = ", ")),
         call. = FALSE)
  unknown <- setdiff(names(values), order)
  if (length(unknown) && match.arg(others) == "refuse")
    stop(sprintf("%s (%s) takes no argument %s", routine, package, paste(unknown, collapse = ", ")),
         call. = FALSE)
  setNames(lapply(order, function(name) routine_as(values[[name]], routine_storage[[name]])), order)
}

routine_as <- function(x, storage) {
  switch(storage,
         integer = { storage.mode(x) <- "integer"; x },
         double = { storage.mode(x) <- "double"; x },
         vector = as.double(x),
         matrix = { x <- as.matrix(x); storage.mode(x) <- "double"; x })
}

# What an argument not given is, from those given (or made before it: the
# entries are in the order they depend on each other). The counts follow
# from the data; the settings are those of the benchmark.
routine_defaults <- list(
  n = function(v) length(v[["groupsizes"]]),
  nsubj = function(v) length(v[["groupsizes"]]),
  ntot = function(v) length(v[["y"]]),
  verbose = function(v) 0,
  N = function(v) NCOL(if (is.null(v[["mu"]])) v[["mumat"]] else v[["mu"]]),
  K = function(v) v[["N"]],
  p = function(v) NCOL(v[["X"]]),
  nrandom = function(v) NCOL(v[["Zall"]]),
  nvarpar = function(v) v[["nrandom"]] * (v[["nrandom"]] + 1) / 2 + 1,
  maxiter = function(v) 500,
  maxinner = function(v) 20,
  tolouter = function(v) 1e-6,
  tolinner = function(v) 1e-6,
  reqmin = function(v) 1e-10,
  konvge = function(v) 1,
  kcount = function(v) 5000,
  Psi = function(v) diag(1, v[["nrandom"]]),
  beta = function(v) rep(0, v[["p"]]),
  pi = function(v) rep(1 / v[["N"]], v[["N"]]),
  alpha = function(v) 1,
  sigma2 = function(v) 1,
  nbasis = function(v) NCOL(v[["B"]]),
  nunpen = function(v) NCOL(v[["Wu"]]),
  "unused vector" = function(v) 0,
  "unused matrix" = function(v) matrix(0, 1, 1),
  betau = function(v) rep(0, v[["nunpen"]]),
  gamma = function(v) rep(0, v[["nbasis"]] - v[["nunpen"]]),
  tau2 = function(v) 1)

# R_DPMmodel's own: a design it is not given is absent (ntot x 0), the start
# state is zero, and the priors are plain.
routine_sampler_defaults <- c(
  list(ntot = routine_defaults$ntot),
  lapply(c(X = 0, B = 0, Zall = 0), function(unused) function(v) matrix(0, v[["ntot"]], 0)),
  lapply(c(xbeta = 0, zbbar = 0, bgamma = 0, zb = 0), function(unused) function(v) rep(0, v[["ntot"]])),
  list(nfixed = function(v) ncol(v[["X"]]), nranef = function(v) ncol(v[["Zall"]]),
       nspline = function(v) ncol(v[["B"]]), ncomp = function(v) 10,
       Kpen = function(v) diag(1, v[["nspline"]]),
       burnin = function(v) 100, nsave = function(v) 200, thin = function(v) 1,
       printevery = function(v) .Machine$integer.max, rankdef = function(v) 0,
       alphamode = function(v) 1, alphastart = function(v) 1, sigma2start = function(v) 1,
       m0 = function(v) 0, s0 = function(v) 10, mu0 = function(v) 0, s2mu = function(v) 10,
       alphagrid = function(v) c(0.5, 1, 2), alphaprior = function(v) c(1, 1, 1)),
  lapply(c(asigma = 1, bsigma = 1, aR = 1, bR = 1, atau = 1, btau = 1, apsi = 1, bpsi = 1,
           aomega = 1, bomega = 1, aalpha = 1, balpha = 1), function(value) function(v) value))

# The argument list of a routine from named values: what is not given comes
# from the defaults above (the data, the start means and lambda have none).
routine_args <- function(package, routine, ...) {
  v <- list(...)
  order <- routine_order(package, routine)
  defaults <- if (routine == "R_DPMmodel") c(routine_sampler_defaults, routine_defaults)
              else routine_defaults
  for (name in intersect(names(defaults), order))
    if (is.null(v[[name]])) v[[name]] <- defaults[[name]](v)
  routine_list(package, routine, v)
}

# ---------------------------------------------------------------- calling

# Calls the routine with a list as routine_args or routine_list make it. The
# result comes named by routine_result_names (named = FALSE: as the module
# returns it, its elements named by their kind tags); R_DPMmodel's draws
# come as a list of their column blocks.
routine_call <- function(package, routine, a, named = TRUE) {
  order <- routine_order(package, routine)
  if (!identical(names(a), order))
    stop(sprintf("the arguments of %s (%s) must be a list named %s, in this order", routine,
                 package, paste(order, collapse = ", ")), call. = FALSE)
  result <- do.call(.Call, c(list(routine), unname(a), list(PACKAGE = package)))
  if (!named) return(result)
  if (routine == "R_DPMmodel")
    return(lapply(routine_draw_columns(a), function(j) result[, j, drop = FALSE]))
  setNames(result, routine_result_names[[package]][[routine]])
}
