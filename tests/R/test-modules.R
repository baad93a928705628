test_that("both modules are loaded and export only their entry routines", {
  loaded <- vapply(getLoadedDLLs(), function(d) d[["name"]], "")
  expect_true(all(c("tessaron", "wembric") %in% loaded))
  for (so in c(tessaron_so, wembric_so)) {
    out <- system2("nm", c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
    syms <- sub("^.* ", "", out[grepl(" [TtDdBbRrVvWw] ", out)])
    expect_true(all(grepl("^R_", syms)), info = paste(setdiff(syms, grep("^R_", syms, value = TRUE)), collapse = " "))
  }
})

test_that("every routine is registered with its argument count, so a short call is an R error", {
  counts <- list(tessaron = c(R_lmmDPMEM = 25, R_lmmLASSO = 25, R_ammDPMEM = 35, R_DPMmodel = 42),
                 wembric = c(R_lmmDPMEM = 21, R_lmmLASSO = 24, R_lmmEMPTY = 23))
  for (module in names(counts)) {
    registered <- getDLLRegisteredRoutines(module)$.Call
    expect_setequal(names(registered), names(counts[[module]]))
    for (routine in names(counts[[module]])) {
      expect_equal(registered[[routine]]$numParameters, counts[[module]][[routine]])
      expect_error(.Call(routine, 1, PACKAGE = module), "Incorrect number of arguments")
    }
  }
  expect_equal(1 + 1, 2)  # R is still there
})
