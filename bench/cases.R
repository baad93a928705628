# The relabelling case table: each stick-breaking, empty-dropping and fusion
# fit on simulated data with three well-separated clusters, over seeds and
# truncation levels, with the outcome of every case (returned, or the error
# message), its iterations, clusters found and adjusted Rand index against the
# true labels, and a summary per routine.
#
#   Rscript --vanilla bench/cases.R [options]
#
# Options, as --name=value arguments or environment variables (CASES_NAME):
#   --routines  comma list of routine keys, default all (see `routines` below)
#   --N         comma list of truncation levels, default 5,8,15
#   --seeds     comma list or a:b range, default 1:12
#   --subjects  number of subjects, default 90
#   --tessaron  path of tessaron.so, default build/tessaron/tessaron.so
#   --wembric   path of wembric.so, default build/wembric/wembric.so
#   --quick     seeds 1:2 and N = 5 only (set --seeds / --N to override)
# For example:
#   Rscript --vanilla bench/cases.R --quick --routines=t_dpmem,w_empty
#   CASES_SEEDS=1:4 CASES_N=8 Rscript --vanilla bench/cases.R

this_file <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
bench_dir <- if (length(this_file) == 1) dirname(normalizePath(this_file)) else "bench"
source(file.path(bench_dir, "simulate.R"))

# Every routine the table knows, in the order it runs them.
routines <- list(
  t_dpmem   = list(label = "Tessaron R_lmmDPMEM",
                   fit = function(d, mu, s) call_tessaron_lmmdpmem(d, mu, s)),
  w_dpmem   = list(label = "Wembric R_lmmDPMEM",
                   fit = function(d, mu, s) call_wembric_lmmdpmem(d, mu, s)),
  t_amm     = list(label = "Tessaron R_ammDPMEM",
                   fit = function(d, mu, s) call_tessaron_ammdpmem(d, mu, s)),
  w_empty   = list(label = "Wembric R_lmmEMPTY",
                   fit = function(d, mu, s) call_wembric_lmmempty(d, mu, s)),
  t_lasso0  = list(label = "Tessaron R_lmmLASSO l=0",
                   fit = function(d, mu, s) call_tessaron_lmmlasso(d, mu, 0, s)),
  t_lasso05 = list(label = "Tessaron R_lmmLASSO l=0.5",
                   fit = function(d, mu, s) call_tessaron_lmmlasso(d, mu, 0.5, s)),
  w_lasso0  = list(label = "Wembric R_lmmLASSO l=0",
                   fit = function(d, mu, s) call_wembric_lmmlasso(d, mu, 0, s)),
  w_lasso05 = list(label = "Wembric R_lmmLASSO l=0.5",
                   fit = function(d, mu, s) call_wembric_lmmlasso(d, mu, 0.5, s)))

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
tessaron_so <- option("tessaron", "build/tessaron/tessaron.so")
wembric_so <- option("wembric", "build/wembric/wembric.so")

dyn.load(tessaron_so)
dyn.load(wembric_so)

# Case settings: pi = 1/N, alpha = 1, reqmin 1e-10, kcount 5000, maxiter 100,
# maxinner 20, tolouter = tolinner = 1e-6.
settings <- fit_settings(maxiter = 100, maxinner = 20, tolouter = 1e-6, tolinner = 1e-6,
                         reqmin = 1e-10, konvge = 1, kcount = 5000, alpha = 1)

# ---------------------------------------------------------------- cases

data_of <- lapply(seeds, function(seed) simulate_visits(subjects, seed))
names(data_of) <- seeds
starts <- list()
for (seed in seeds) for (N in Ns)
  starts[[paste(seed, N)]] <- kmeans_start_means(data_of[[as.character(seed)]], N)

cat(sprintf("%d subjects x 6 visits; N in {%s}; seeds %s; %d case(s) per routine\n\n", subjects,
            paste(Ns, collapse = ", "), paste(range(seeds), collapse = ".."),
            length(seeds) * length(Ns)))
header <- sprintf("%-26s %3s %4s  %-44s %5s %3s %6s %7s", "routine", "N", "seed", "outcome",
                  "iter", "K", "ARI", "seconds")
cat(header, "\n", sep = "")

decrease <- "Penalized loglikelihood is decreasing!"
rows <- list()
for (key in wanted) {
  r <- routines[[key]]
  for (N in Ns) for (seed in seeds) {
    d <- data_of[[as.character(seed)]]
    run <- run_captured(r$fit(d, starts[[paste(seed, N)]], settings))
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
      key = key, routine = r$label, N = N, seed = seed, outcome = outcome,
      decrease = startsWith(outcome, decrease), iterations = iterations, K = K, ari = ari,
      seconds = run$seconds)
    cat(sprintf("%-26s %3d %4d  %-44s %5d %3s %6s %7.1f\n", r$label, N, seed,
                substr(outcome, 1, 44), as.integer(iterations),
                if (is.na(K)) "-" else as.character(K),
                if (is.na(ari)) "-" else sprintf("%.3f", ari), run$seconds))
  }
}
cases <- do.call(rbind, rows)

cat("\nSummary per routine (K and ARI over the fits that returned):\n")
cat(sprintf("%-26s %16s %13s %8s %7s %8s\n", "routine", "decrease errors", "other errors",
            "mean K", "mean ARI", "seconds"))
for (key in wanted) {
  s <- cases[cases$key == key, ]
  ok <- s$outcome == "returned"
  cat(sprintf("%-26s %16s %13d %8s %8s %8.1f\n", s$routine[1],
              sprintf("%d of %d", sum(s$decrease), nrow(s)), sum(!ok & !s$decrease),
              if (any(ok)) sprintf("%.2f", mean(s$K[ok])) else "-",
              if (any(ok)) sprintf("%.3f", mean(s$ari[ok])) else "-", sum(s$seconds)))
}
