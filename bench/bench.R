# make bench: CPU time of the EM fits on simulated data with three known
# clusters, for growing numbers of subjects, beside nlme's ML fit of the
# ordinary mixed model (which the N = 1 fit reduces to).
#
#   Rscript --vanilla bench/bench.R [options]
#
# Options, as --name=value arguments or environment variables (BENCH_NAME):
#   --n         comma list of subject counts, default 200,1000,5000,20000
#   --fits      comma list of fit keys, default all (see `fits` below)
#   --cap       seconds one fit may take before it is stopped, default 300;
#               a fit stopped at one n is skipped at the larger ones
#   --seed      seed of the simulated data, default 1
#   --tessaron  path of tessaron.so, default build/tessaron/tessaron.so
#   --wembric   path of wembric.so, default build/wembric/wembric.so
# For example:
#   BENCH_N=200,1000 BENCH_FITS=lme,t_dpmem1,t_dpmem10 make bench
#
# Each fit runs in a child R process of its own (killed at the cap), so that
# no fit sees module state another one left and a stopped fit costs no more
# than the cap. Times are CPU seconds (user + system) of the fit alone, not of
# simulating the data or choosing the start means.

this_file <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
bench_dir <- if (length(this_file) == 1) dirname(normalizePath(this_file)) else "bench"
source(file.path(bench_dir, "simulate.R"))

cli <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(sprintf("^--%s=", name), cli, value = TRUE)
  if (length(hit)) return(sub("^[^=]*=", "", hit[length(hit)]))
  env <- Sys.getenv(paste0("BENCH_", toupper(name)))
  if (nzchar(env)) env else default
}
split_list <- function(text) strsplit(gsub("[[:space:]]", "", text), ",")[[1]]

# Settings of every EM fit here: those of the case table, with room for the
# iterations a large N needs; alpha comes with the start.
settings <- fit_settings(maxiter = 500, maxinner = 20, tolouter = 1e-6, tolinner = 1e-6,
                         reqmin = 1e-10, konvge = 1, kcount = 5000)

# Every fit starts from fit_start(d, N, "decreasing") (bench/simulate.R): the
# k-means centres ordered by group size, weights proportional to 0.3^k and
# alpha = 0.5, the start the stick-breaking fits are made for. The fusion
# fits take it too: on the case table (bench/cases.R) it gives them a mean
# adjusted Rand index of 0.76 at lambda = 0.5, against 0.54 from equal
# weights. N = 1 starts from the zero mean with weight 1.
start_kind <- "decreasing"

# The fits, in the order they run at each n. `N` is the number of components;
# `kind` names the module's routine, NA for nlme's fit.
# A fit by `caller` (bench/simulate.R) from a start, with its other arguments.
from_start <- function(caller, ...) function(d, start)
  caller(d, start$mu, ..., s = modifyList(settings, list(alpha = start$alpha)), pi = start$pi)
fits <- list(
  lme = list(label = "nlme lme, ML", N = 1, kind = NA, fit = function(d, start) fit_lme(d)),
  t_dpmem1 = list(label = "Tessaron R_lmmDPMEM N=1", N = 1, kind = "tessaron_lmmdpmem",
                  fit = from_start(call_tessaron_lmmdpmem)),
  t_dpmem10 = list(label = "Tessaron R_lmmDPMEM N=10", N = 10, kind = "tessaron_lmmdpmem",
                   fit = from_start(call_tessaron_lmmdpmem)),
  t_lasso05 = list(label = "Tessaron R_lmmLASSO l=0.5 N=10", N = 10, kind = "tessaron_lmmlasso",
                   fit = from_start(call_tessaron_lmmlasso, 0.5)),
  t_amm10 = list(label = "Tessaron R_ammDPMEM N=10", N = 10, kind = "tessaron_ammdpmem",
                 fit = from_start(call_tessaron_ammdpmem)),
  w_dpmem10 = list(label = "Wembric R_lmmDPMEM N=10", N = 10, kind = "wembric_lmmdpmem",
                   fit = from_start(call_wembric_lmmdpmem)),
  w_lasso05 = list(label = "Wembric R_lmmLASSO l=0.5 N=10", N = 10, kind = "wembric_lmmlasso",
                   fit = from_start(call_wembric_lmmlasso, 0.5)),
  w_empty10 = list(label = "Wembric R_lmmEMPTY N=10", N = 10, kind = "wembric_lmmempty",
                   fit = from_start(call_wembric_lmmempty)))

# nlme's ML fit with its default optimiser; where that fails (at n = 20000
# nlminb reports a false convergence), refitted with optim, as a user would.
# The time counted is that of the fit that returned; the outcome names the
# optimiser that failed.
fit_lme <- function(d) {
  frame <- data.frame(y = d$y, t = d$t, x = d$x, subject = factor(d$subject))
  fit <- function(control) nlme::lme(y ~ t + x, random = ~ t | subject, data = frame,
                                     method = "ML", control = control)
  first <- system.time(m <- tryCatch(fit(nlme::lmeControl()), error = conditionMessage))
  if (!is.character(m)) return(m)
  failure <- trimws(gsub("[[:space:]]+", " ", sub("^.*message = ", "", m)))
  second <- system.time(m <- fit(nlme::lmeControl(opt = "optim")))
  attr(m, "bench_seconds") <- unname(second["user.self"] + second["sys.self"])
  attr(m, "bench_note") <- sprintf("returned with opt = \"optim\" (nlminb failed after %.1f s: %s)",
                                   first["user.self"] + first["sys.self"], failure)
  m
}

seed <- as.integer(option("seed", "1"))
tessaron_so <- normalizePath(option("tessaron", "build/tessaron/tessaron.so"), mustWork = TRUE)
wembric_so <- normalizePath(option("wembric", "build/wembric/wembric.so"), mustWork = TRUE)

# ---------------------------------------------------------------- child

# Outer iterations a fit completed, from its console: each ends with the
# line of the number of clusters.
completed_iterations <- function(lines) sum(startsWith(lines, "      estimated number of clusters:  "))

# One fit at one n: --child=key --size=n --out=file.rds, its console in the
# file --console names (read by the parent when the fit is stopped).
child <- option("child", "")
if (nzchar(child)) {
  dyn.load(tessaron_so)
  dyn.load(wembric_so)
  f <- fits[[child]]
  d <- simulate_visits(as.integer(option("size", "")), seed)
  start <- fit_start(d, f$N, start_kind)
  con <- file(option("console", ""), open = "wt")
  sink(con)
  value <- NULL
  error <- NULL
  time <- system.time(tryCatch(value <- f$fit(d, start), error = function(e) error <<- conditionMessage(e)),
                      gcFirst = TRUE)
  sink()
  close(con)
  seconds <- unname(time["user.self"] + time["sys.self"])
  lines <- readLines(option("console", ""), warn = FALSE)
  result <- list(seconds = seconds, error = error, iterations = completed_iterations(lines),
                 loglik = NA_real_, K = NA_real_, ari = NA_real_)
  if (is.null(error)) {
    if (is.na(f$kind)) {
      if (!is.null(attr(value, "bench_seconds"))) result$seconds <- attr(value, "bench_seconds")
      result$note <- attr(value, "bench_note")
      result$loglik <- as.numeric(logLik(value))
      result$K <- 1
      result$iterations <- NA
    } else {
      s <- fit_summary(value, result$iterations)
      result[c("iterations", "loglik", "K")] <- s[c("iterations", "loglik", "K")]
      result$ari <- adjusted_rand_index(s$membership, d$cluster)
    }
  }
  saveRDS(result, option("out", ""))
  quit(save = "no", status = 0)
}

# ---------------------------------------------------------------- parent

sizes <- as.integer(split_list(option("n", "200,1000,5000,20000")))
wanted <- split_list(option("fits", paste(names(fits), collapse = ",")))
unknown <- setdiff(wanted, names(fits))
if (length(unknown))
  stop("unknown fit ", paste(unknown, collapse = ", "), "; known: ", paste(names(fits), collapse = ", "))
wanted <- intersect(names(fits), wanted)
cap <- as.numeric(option("cap", "300"))
script <- normalizePath(file.path(bench_dir, "bench.R"))
rscript <- file.path(R.home("bin"), "Rscript")

run_child <- function(key, size) {
  out <- tempfile("bench", fileext = ".rds")
  console <- tempfile("bench-console")
  on.exit(unlink(c(out, console)))
  started <- proc.time()[["elapsed"]]
  status <- system2("timeout", c("-k", "10", as.character(cap), rscript, "--vanilla", shQuote(script),
                                 paste0("--child=", key), paste0("--size=", size),
                                 paste0("--out=", out), paste0("--console=", console),
                                 paste0("--seed=", seed), paste0("--tessaron=", tessaron_so),
                                 paste0("--wembric=", wembric_so)),
                    stdout = FALSE, stderr = FALSE)
  if (file.exists(out)) {
    r <- readRDS(out)
    r$outcome <- if (!is.null(r$error)) trimws(gsub("[[:space:]]+", " ", r$error))
                 else if (!is.null(r$note)) r$note else "returned"
    r$capped <- FALSE
    return(r)
  }
  lines <- if (file.exists(console)) readLines(console, warn = FALSE) else character(0)
  capped <- status %in% c(124, 137)
  list(seconds = if (capped) cap else proc.time()[["elapsed"]] - started,
       iterations = completed_iterations(lines), loglik = NA, K = NA, ari = NA,
       outcome = if (capped) sprintf("stopped at the %g s cap", cap)
                 else sprintf("child R failed (status %d)", status),
       capped = capped)
}

cat(sprintf("Simulated data: n subjects x 6 visits, three clusters, seed %d; cap %g s per fit.\n",
            seed, cap))
cat(sprintf("EM settings: maxiter %d, maxinner %d, tolouter = tolinner = %g, reqmin %g, kcount %d.\n",
            settings$maxiter, settings$maxinner, settings$tolouter, settings$reqmin, settings$kcount))
cat("Start: k-means centres ordered by group size, pi proportional to 0.3^k, alpha = 0.5.\n\n")
# Seconds per outer iteration; of a fit stopped at the cap, the cap over the
# iterations it completed, an upper bound (marked "<=").
per_iteration <- function(r) {
  if (is.na(r$seconds) || is.na(r$iterations) || r$iterations == 0) return("-")
  sprintf(if (r$capped) "<=%.4f" else "%.4f", r$seconds / r$iterations)
}

format_row <- function(size, label, r) {
  sprintf("%6d  %-31s %9.2f %6s %9s %13s %3s %6s  %s", size, label, r$seconds,
          if (is.na(r$iterations)) "-" else as.character(r$iterations), per_iteration(r),
          if (is.na(r$loglik)) "-" else sprintf("%.3f", r$loglik),
          if (is.na(r$K)) "-" else as.character(r$K),
          if (is.na(r$ari)) "-" else sprintf("%.3f", r$ari), r$outcome)
}
cat(sprintf("%6s  %-31s %9s %6s %9s %13s %3s %6s  %s\n", "n", "fit", "CPU s", "iter", "s/iter",
            "loglik", "K", "ARI", "outcome"))

results <- list()
stopped <- character(0)
for (size in sizes) {
  for (key in wanted) {
    f <- fits[[key]]
    r <- if (key %in% stopped)
      list(seconds = NA, iterations = NA, loglik = NA, K = NA, ari = NA,
           outcome = "skipped: stopped at a smaller n", capped = TRUE)
    else run_child(key, size)
    if (r$capped) stopped <- union(stopped, key)
    results[[length(results) + 1]] <- c(list(n = size, key = key, label = f$label), r)
    if (is.na(r$seconds)) {
      cat(sprintf("%6d  %-31s %9s  %s\n", size, f$label, "-", r$outcome))
    } else {
      cat(format_row(size, f$label, r), "\n", sep = "")
    }
  }
  # The N = 1 fit is the ordinary mixed model that nlme fits.
  at <- Filter(function(r) r$n == size, results)
  lme <- Filter(function(r) r$key == "lme", at)
  one <- Filter(function(r) r$key == "t_dpmem1", at)
  if (length(lme) && length(one) && !is.na(lme[[1]]$loglik) && !is.na(one[[1]]$loglik))
    cat(sprintf("%6s  N = 1 against lme: loglik difference %.2e, CPU time ratio %.2f\n", "",
                one[[1]]$loglik - lme[[1]]$loglik, one[[1]]$seconds / lme[[1]]$seconds))
}

# The same figures as a Markdown table, for the README.
cat("\n| fit | n | CPU s | iterations | s / iteration | log-likelihood | K | ARI | outcome |\n")
cat("|---|---|---|---|---|---|---|---|---|\n")
for (r in results) {
  cell <- function(x, fmt) if (is.na(x)) "-" else sprintf(fmt, x)
  cat(sprintf("| %s | %d | %s | %s | %s | %s | %s | %s | %s |\n", r$label, r$n, cell(r$seconds, "%.2f"),
              cell(r$iterations, "%d"), per_iteration(r), cell(r$loglik, "%.3f"), cell(r$K, "%g"),
              cell(r$ari, "%.3f"), r$outcome))
}
