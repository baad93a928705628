# Ctrl-C during a long fit: the fit stops at the next outer iteration, R
# receives the interrupt, and the session carries on. Run in a child R,
# bounded by a timeout, so that a fit that never looks for the interrupt
# fails the test instead of hanging it.

test_that("an interrupt stops a long fit cleanly", {
  skip_if(Sys.which("timeout") == "" || Sys.which("kill") == "", "needs timeout and kill")
  d <- lasso_three_clusters()
  # A tolouter of -Inf satisfies no stop rule: only maxiter, or the interrupt, ends it.
  long <- with(d, lasso_args(y, X, Z, groupsizes, N = 3, mu = c(-3, 0, 3), lambda = 0,
                             tolouter = -Inf, maxiter = 2000000000L, maxinner = 1L,
                             kcount = 50L))
  short <- with(d, lasso_args(y, X, Z, groupsizes, N = 3, mu = c(-3, 0, 3), lambda = 0.3,
                              maxiter = 2L))
  lines <- run_in_child(list(long = long, short = short), c(
    "run <- function(x) do.call(.Call, c(list('R_lmmLASSO'), unname(x), list(PACKAGE = 'tessaron')))",
    "interrupt_soon()",
    "cat(tryCatch({ run(a$long); 'finished' }, interrupt = function(e) 'interrupted'), '\\n')",
    "cat('afterwards:', length(run(a$short)), '\\n')"))
  expect_identical(lines, c("interrupted", "afterwards: 16"))
})
