# Runs one testthat file against the built modules; a failure is a non-zero exit.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(testthat))
here <- dirname(normalizePath(args[1]))
source(file.path(here, "..", "..", "R", "routines.R"))
for (helper in list.files(here, "^helper-.*\\.R$", full.names = TRUE)) source(helper)
result <- as.data.frame(test_file(args[1], reporter = "summary", stop_on_failure = FALSE))
failed <- sum(result$failed) + sum(result$error)
cat(sprintf("%d passed, %d failed, %d skipped\n", sum(result$nb) - sum(result$failed) - sum(result$skipped),
            failed, sum(result$skipped)))
quit(status = if (failed > 0) 1 else 0)
