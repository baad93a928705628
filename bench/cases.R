# The relabelling case table: each stick-breaking, empty-dropping and fusion
# fit on simulated data with three well-separated clusters, over seeds,
# truncation levels and both starts of fit_start() (bench/simulate.R), with
# the outcome of every case (returned, or the error message), its iterations,
# clusters found and adjusted Rand index against the true labels, and a
# summary per routine and start. The decreasing start is the one a user
# should take; the equal start is the hard case for the decrease test.
#
#   Rscript --vanilla bench/cases.R [options]
#
# Options, as --name=value arguments or environment variables (CASES_NAME):
#   --routines  comma list of routine keys, default all (see `routines` below)
#   --N         comma list of truncation levels, default 5,8,15
#   --seeds     comma list or a:b range, default 1:12
#   --subjects  number of subjects, default 90
#   --starts    comma list of starts, default decreasing,equal
#   --tessaron  path of tessaron.so, default build/tessaron/tessaron.so
#   --wembric   path of wembric.so, default build/wembric/wembric.so
#   --quick     seeds 1:2 and N = 5 only (set --seeds / --N to override)
# For example:
#   Rscript --vanilla bench/cases.R --quick --routines=t_dpmem,w_empty
#   CASES_SEEDS=1:4 CASES_N=8 Rscript --vanilla bench/cases.R

this_file <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
bench_dir <- if (length(this_file) == 1) dirname(normalizePath(this_file)) else "bench"
source(file.path(bench_dir, "simulate.R"))

# Every routine the table knows, in the order it runs them; each fit is
# called as fit(d, mu, settings, pi).
routines <- list(
  t_dpmem   = list(label = "Tessaron R_lmmDPMEM", fit = call_tessaron_lmmdpmem),
  w_dpmem   = list(label = "Wembric R_lmmDPMEM", fit = call_wembric_lmmdpmem),
  t_amm     = list(label = "Tessaron R_ammDPMEM", fit = call_tessaron_ammdpmem),
  w_empty   = list(label = "Wembric R_lmmEMPTY", fit = call_wembric_lmmempty),
  t_lasso0  = list(label = "Tessaron R_lmmLASSO l=0",
                   fit = function(d, mu, s, pi) call_tessaron_lmmlasso(d, mu, 0, s, pi)),
  t_lasso05 = list(label = "Tessaron R_lmmLASSO l=0.5",
                   fit = function(d, mu, s, pi) call_tessaron_lmmlasso(d, mu, 0.5, s, pi)),
  w_lasso0  = list(label = "Wembric R_lmmLASSO l=0",
                   fit = function(d, mu, s, pi) call_wembric_lmmlasso(d, mu, 0, s, pi)),
  w_lasso05 = list(label = "Wembric R_lmmLASSO l=0.5",
                   fit = function(d, mu, s, pi) call_wembric_lmmlasso(d, mu, 0.5, s, pi)))

# ---------------------------------------------------------------- options

cli <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(sprintf("^--%s(=|$)", name), cli, value = TRUE)
  if (length(hit)) return(if (grepl("=", hit[length(hit)])) sub("^[^=]*=", "", hit[length(hit)]) else "1")
  env <- Sys.getenv(paste0("CASES_", toupper(name)))
  if (nzchar(env)) env else default
}
numbers <- function(text) {
  parts <- strsplit(gsub("[[:space:]]", "", text), ",")[[1]]
  as.integer(unlist(lapply(parts, function(p) eval(parse(text = p)))))
}

quick <- option("quick", "0") != "0"
wanted <- strsplit(option("routines", paste(names(routines), collapse = ",")), ",")[[1]]
unknown <- setdiff(wanted, names(routines))
if (length(unknown))
  stop("unknown routine ", paste(unknown, collapse = ", "), "; known: ",
       paste(names(routines), collapse = ", "))
wanted <- intersect(names(routines), wanted)
Ns <- numbers(option("N", if (quick) "5" else "5,8,15"))
seeds <- numbers(option("seeds", if (quick) "1:2" else "1:12"))
subjects <- numbers(option("subjects", "90"))
start_kinds <- strsplit(option("starts", "decreasing,equal"), ",")[[1]]
start_kinds <- vapply(start_kinds, function(k) match.arg(k, c("decreasing", "equal")), "")
tessaron_so <- option("tessaron", "build/tessaron/tessaron.so")
wembric_so <- option("wembric", "build/wembric/wembric.so")

dyn.load(tessaron_so)
dyn.load(wembric_so)

# Case settings: reqmin 1e-10, kcount 5000, maxiter 100, maxinner 20,
# tolouter = tolinner = 1e-6; the start's alpha.
settings <- fit_settings(maxiter = 100, maxinner = 20, tolouter = 1e-6, tolinner = 1e-6,
                         reqmin = 1e-10, konvge = 1, kcount = 5000)

# ---------------------------------------------------------------- cases

data_of <- lapply(seeds, function(seed) simulate_visits(subjects, seed))
names(data_of) <- seeds
starts <- list()
for (kind in start_kinds) for (seed in seeds) for (N in Ns)
  starts[[paste(kind, seed, N)]] <- fit_start(data_of[[as.character(seed)]], N, kind)

cat(sprintf("%d subjects x 6 visits; N in {%s}; seeds %s; starts %s; %d case(s) per routine and start\n\n",
            subjects, paste(Ns, collapse = ", "), paste(range(seeds), collapse = ".."),
            paste(start_kinds, collapse = ", "), length(seeds) * length(Ns)))
header <- sprintf("%-26s %-10s %3s %4s  %-44s %5s %3s %6s %7s", "routine", "start", "N", "seed",
                  "outcome", "iter", "K", "ARI", "seconds")
cat(header, "\n", sep = "")

decrease <- "Penalized loglikelihood is decreasing!"
rows <- list()
for (key in wanted) for (kind in start_kinds) {
  r <- routines[[key]]
  for (N in Ns) for (seed in seeds) {
    d <- data_of[[as.character(seed)]]
    start <- starts[[paste(kind, seed, N)]]
    run <- run_captured(r$fit(d, start$mu, modifyList(settings, list(alpha = start$alpha)),
                              start$pi))
    if (is.null(run$error)) {
      f <- fit_summary(run$value, run$printed_iterations)
      outcome <- "returned"
      K <- f$K
      ari <- adjusted_rand_index(f$membership, d$cluster)
    } else {
      outcome <- gsub("\n", " ", run$error)
      K <- NA
      ari <- NA
    }
    iterations <- run$printed_iterations
    rows[[length(rows) + 1]] <- data.frame(
      key = key, routine = r$label, start = kind, N = N, seed = seed, outcome = outcome,
      decrease = startsWith(outcome, decrease), iterations = iterations, K = K, ari = ari,
      seconds = run$seconds)
    cat(sprintf("%-26s %-10s %3d %4d  %-44s %5d %3s %6s %7.1f\n", r$label, kind, N, seed,
                substr(outcome, 1, 44), as.integer(iterations),
                if (is.na(K)) "-" else as.character(K),
                if (is.na(ari)) "-" else sprintf("%.3f", ari), run$seconds))
  }
}
cases <- do.call(rbind, rows)

cat("\nSummary per routine and start (K and ARI over the fits that returned;",
    "at maxiter: fits that ran all", settings$maxiter, "iterations):\n")
cat(sprintf("%-26s %-10s %16s %13s %8s %8s %10s %8s\n", "routine", "start", "decrease errors",
            "other errors", "mean K", "mean ARI", "at maxiter", "seconds"))
for (key in wanted) for (kind in start_kinds) {
  s <- cases[cases$key == key & cases$start == kind, ]
  ok <- s$outcome == "returned"
  cat(sprintf("%-26s %-10s %16s %13d %8s %8s %10d %8.1f\n", s$routine[1], kind,
              sprintf("%d of %d", sum(s$decrease), nrow(s)), sum(!ok & !s$decrease),
              if (any(ok)) sprintf("%.2f", mean(s$K[ok])) else "-",
              if (any(ok)) sprintf("%.3f", mean(s$ari[ok])) else "-",
              sum(ok & s$iterations == settings$maxiter), sum(s$seconds)))
}
