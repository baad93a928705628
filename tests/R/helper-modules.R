# Loads the built modules named by the environment (set by CTest).
tessaron_so <- Sys.getenv("TESSARON_SO")
wembric_so <- Sys.getenv("WEMBRIC_SO")
if (!nzchar(tessaron_so) || !nzchar(wembric_so))
  stop("TESSARON_SO and WEMBRIC_SO must name the built modules")
dyn.load(tessaron_so)
dyn.load(wembric_so)

# Under AddressSanitizer (make asan) freed memory stays in the sanitizer's
# quarantine and caches, so resident memory no longer tells whether a call
# left its storage behind; valgrind's leak check does that instead.
sanitized <- grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE)

# Runs `lines` in a child Rscript that has both modules loaded, `a` read back
# from `values` and interrupt_soon() at hand (SIGINT to itself a second later),
# bounded by a timeout so that a call that never looks for the interrupt fails
# the test instead of hanging it. Returns the child's non-empty output lines.
run_in_child <- function(values, lines) {
  args_file <- tempfile(fileext = ".rds")
  saveRDS(values, args_file)
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf("dyn.load(%s)", deparse(tessaron_so)),
    sprintf("dyn.load(%s)", deparse(wembric_so)),
    sprintf("a <- readRDS(%s)", deparse(args_file)),
    "interrupt_soon <- function() system(sprintf('(sleep 1; kill -INT %d) >/dev/null 2>&1 &', Sys.getpid()))",
    lines), script)
  out <- suppressWarnings(system2("timeout", c("120", file.path(R.home("bin"), "Rscript"),
                                               "--vanilla", script), stdout = TRUE, stderr = TRUE))
  testthat::expect_identical(attr(out, "status"), NULL, info = paste(out, collapse = "\n"))
  lines <- trimws(out)
  lines[nzchar(lines)]
}
