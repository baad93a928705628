test_that("both modules are loaded and export only their entry routines", {
  loaded <- vapply(getLoadedDLLs(), function(d) d[["name"]], "")
  expect_true(all(c("tessaron", "wembric") %in% loaded))
  for (so in c(tessaron_so, wembric_so)) {
    out <- system2("nm", c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
    syms <- sub("^.* ", "", out[grepl(" [TtDdBbRrVvWw] ", out)])
    expect_true(all(grepl("^R_", syms)), info = paste(setdiff(syms, grep("^R_", syms, value = TRUE)), collapse = " "))
  }
})
