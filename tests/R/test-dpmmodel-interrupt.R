# Ctrl-C during a long run: the sampler stops, R receives the interrupt, and
# the session carries on. Run in a child R, bounded by a timeout, so that a
# sampler that never looks for the interrupt fails the test instead of hanging it.

test_that("an interrupt stops a long run cleanly", {
  skip_if(Sys.which("timeout") == "" || Sys.which("kill") == "", "needs timeout and kill")
  # Two billion iterations and no progress line: only the interrupt ends it.
  long <- dpm_args(c(0.3, -1.2, 0.8, 2.1), c(2, 2), burnin = 2000000000L, nsave = 0L,
                   printevery = 1000000000L)
  short <- dpm_args(c(0.3, -1.2, 0.8, 2.1), c(2, 2), nsave = 3L)
  lines <- run_in_child(list(long = long, short = short), c(
    "run <- function(x) do.call(.Call, c(list('R_DPMmodel'), unname(x), list(PACKAGE = 'tessaron')))",
    "set.seed(3); seed <- .Random.seed",
    "interrupt_soon()",
    "cat(tryCatch({ run(a$long); 'finished' }, interrupt = function(e) 'interrupted'), '\\n')",
    "cat('seed kept:', identical(.Random.seed, seed), '\\n')",
    "cat('afterwards:', nrow(run(a$short)), '\\n')"))
  expect_identical(lines, c("interrupted", "seed kept: TRUE", "afterwards: 3"))
})
