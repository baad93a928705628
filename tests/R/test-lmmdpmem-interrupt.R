# Ctrl-C during a long fit: the fit ends, R receives the interrupt, and the
# session carries on with nothing of the fit left behind. Each case runs in a
# child R, bounded by a timeout, so that a fit that never looks for the
# interrupt fails the test instead of hanging it.

# Each child also has R/routines.R and demo/lmmdpmem.R loaded.
run_child <- function(values, lines) {
  root <- file.path(here, "..", "..")
  sources <- normalizePath(file.path(root, c("R/routines.R", "demo/lmmdpmem.R")))
  run_in_child(values, c(sprintf("source(%s)", vapply(sources, deparse, "")), lines))
}

test_that("an interrupt ends a long fit cleanly", {
  skip_if(Sys.which("timeout") == "" || Sys.which("kill") == "", "needs timeout and kill")
  d <- lmm_small_data()
  # One component and no outer tolerance that an ascent can meet: only the
  # interrupt ends two billion iterations.
  long <- lmmdpmem_args(d$y, d$X, d$Z, d$groupsizes, N = 1, mu = matrix(0, 2, 1),
                        tolouter = -Inf, maxiter = 2000000000L, verbose = 1)
  out <- run_child(list(long = long, short = lmm_small_args(d)), c(
    "reference <- lmmdpmem_call(a$short)",
    "lines <- textConnection('progress', 'w', local = TRUE)",
    "sink(lines)",
    "interrupt_soon()",
    "outcome <- tryCatch({ lmmdpmem_call(a$long); 'finished' }, interrupt = function(e) 'interrupted')",
    "sink()",
    "close(lines)",
    "cat(outcome, '\\n')",
    "cat('iterations begun:', sum(grepl('^Outer loop:', progress)) > 1, '\\n')",
    "cat('afterwards:', identical(lmmdpmem_call(a$short), reference), '\\n')"))
  expect_identical(out, c("interrupted", "iterations begun: TRUE", "afterwards: TRUE"))
})

test_that("an interrupt that arrives while the fit prints leaves no memory behind", {
  skip_if(Sys.which("timeout") == "" || Sys.which("kill") == "", "needs timeout and kill")
  # R's console looks for a pending interrupt every hundred lines. Here the
  # outer iterations run 3000 inner passes that print a line each, and only
  # the interrupt ends the fit, so the console sees it within an outer
  # iteration, before the fit's own check at the next one; the 3000
  # subjects' storage (over 1 MB) would show in the resident memory if the
  # call left it behind.
  set.seed(6)
  d <- simulate_clusters(matrix(0, 2, 1), 3000, times = 0:3)
  long <- lmmdpmem_args(d$y, d$X, d$Z, d$groupsizes, N = 1, mu = matrix(0, 2, 1),
                        tolinner = -1, maxinner = 3000L, kcount = 1L, tolouter = -Inf,
                        maxiter = 2000000000L, verbose = 1)
  out <- run_child(long, c(
    "resident_kb <- function() as.numeric(sub('^VmRSS:\\\\s*([0-9]+) kB$', '\\\\1',",
    "  grep('^VmRSS:', readLines('/proc/self/status'), value = TRUE)))",
    "interrupted <- function() {",
    "  sink('/dev/null')",
    "  interrupt_soon()",
    "  r <- tryCatch({ lmmdpmem_call(a); 'finished' }, interrupt = function(e) 'interrupted')",
    "  sink()",
    "  r",
    "}",
    "first <- c(interrupted(), interrupted())",  # the memory in use settles
    "invisible(gc())",
    "before <- resident_kb()",
    "outcomes <- replicate(3, interrupted())",
    "invisible(gc())",
    "cat(first, outcomes, '\\n')",
    "cat('growth:', resident_kb() - before, '\\n')"))
  expect_identical(out[1], paste(rep("interrupted", 5), collapse = " "))
  growth <- as.numeric(sub("growth: ", "", out[2]))
  skip_if(sanitized, "resident memory under AddressSanitizer")
  expect_lt(growth, 256)
})
