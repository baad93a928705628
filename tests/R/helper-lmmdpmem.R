# Shared by the R_lmmDPMEM tests: the argument builder and the simulator of
# demo/lmmdpmem.R, plus fixtures and independent reference computations.
local({
  root <- if (exists("here")) file.path(here, "..", "..") else "."
  source(file.path(root, "demo", "lmmdpmem.R"), local = globalenv())
})

lmmdpmem_result_names <- routine_result_names$tessaron$R_lmmDPMEM

# Keeps the first keep[i] observations of subject i (an unbalanced design).
lmm_keep_first <- function(d, keep) {
  rows <- unlist(lapply(seq_along(keep), function(i) {
    first <- sum(d$groupsizes[seq_len(i - 1)])
    first + seq_len(keep[i])
  }))
  d$y <- d$y[rows]
  d$X <- d$X[rows, , drop = FALSE]
  d$Z <- d$Z[rows, , drop = FALSE]
  d$time <- d$time[rows]
  d$subject <- d$subject[rows]
  d$groupsizes <- keep
  d
}

lmm_three_means <- cbind(c(-4, -1), c(0, 0), c(4, 1))

# Twenty subjects in three clusters, five visits each except for a few
# shorter series (one subject seen once), fitted with N = 5 components.
lmm_small_data <- function(seed = 11) {
  set.seed(seed)
  d <- simulate_clusters(lmm_three_means, c(8, 6, 6), times = 0:4)
  keep <- d$groupsizes
  keep[c(3, 10, 17)] <- c(1, 2, 3)
  lmm_keep_first(d, keep)
}

lmm_small_args <- function(d = lmm_small_data(), N = 5, ...) {
  mu <- lmmdpmem_start_means(d$y, d$X, d$Z, d$groupsizes, N)
  lmmdpmem_args(d$y, d$X, d$Z, d$groupsizes, N = N, mu = mu, ...)
}

# The raw result list of the module.
lmm_fit_raw <- function(args) lmmdpmem_call(args)

# With names, for reading.
lmm_fit <- function(args) routine_call("tessaron", "R_lmmDPMEM", args)

# The position of each row's largest entry, the highest among equal maxima.
lmm_last_argmax <- function(M) apply(M, 1, function(r) max(which(r == max(r))))

# Resident memory of this R process in kB.
lmm_resident_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("^VmRSS:\\s*([0-9]+) kB$", "\\1", grep("^VmRSS:", status, value = TRUE)))
}
