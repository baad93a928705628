# The argument and result tables of doc/routines.md against the modules: one
# row per argument in .Call order and one per result element, under the
# names R/routines.R gives them, and those names are the modules' own.

tables_lines <- readLines(file.path(here, "..", "..", "doc", "routines.md"), encoding = "UTF-8")

# The cells of each row of the first table after the line `heading` within
# the section of `routine` (module and routine as the section's title names
# them), without the header and separator rows.
doc_table <- function(module, routine, heading) {
  title <- sprintf("## %s `%s`", tools::toTitleCase(module), routine)
  top <- which(startsWith(tables_lines, title))
  stopifnot(length(top) == 1)
  ends <- c(which(startsWith(tables_lines, "## ")), length(tables_lines) + 1)
  section <- tables_lines[top:(min(ends[ends > top]) - 1)]
  at <- which(startsWith(section, heading))
  stopifnot(length(at) == 1)
  rows <- section[-seq_len(at)]
  first <- which(startsWith(rows, "|"))[1]
  rows <- rows[first:length(rows)]
  rows <- rows[seq_len(match(FALSE, startsWith(rows, "|"), nomatch = length(rows) + 1) - 1)]
  lapply(rows[-(1:2)], function(r) trimws(strsplit(sub("^\\|(.*)\\|$", "\\1", r), "|", fixed = TRUE)[[1]]))
}
cell <- function(rows, i) vapply(rows, function(r) gsub("`", "", r[i]), "")

# One valid call of every routine.
tables_args <- local({
  d <- lmm_small_data()
  lasso <- lasso_three_clusters()
  wd <- wdpm_simulate(c(-3, 0, 3), c(8, 8, 8), each = 5, seed = 19)
  wf <- wfus_simulate(matrix(c(-3, 0, 3), 1), c(8, 8, 8), seed = 3)
  list(
    tessaron = list(
      R_lmmDPMEM = lmm_small_args(d),
      R_lmmLASSO = lasso_args(lasso$y, lasso$X, lasso$Z, lasso$groupsizes, N = 6,
                              mu = lasso_three_starts, lambda = 0.5),
      R_ammDPMEM = amm_args(amm_data()),
      R_DPMmodel = do.call(dpm_args, dpm_data(4, 3, 1, 2, 1))),
    wembric = list(
      R_lmmDPMEM = wdpm_args(wd$y, wd$X, wd$Z, wd$groupsizes, N = 3, mu = c(-3, 0, 3)),
      R_lmmLASSO = wfus_args(wf, matrix(c(-3, 0, 3), 1), lambda = 0.3),
      R_lmmEMPTY = wfus_args(wf, matrix(c(-3, 0, 3), 1))))
})

quiet_call <- function(module, routine, a, named = TRUE) {
  result <- NULL
  invisible(capture.output(result <- routine_call(module, routine, a, named = named)))
  result
}

test_that("every routine has its page section, arguments in .Call order", {
  for (module in names(tables_args)) {
    registered <- getDLLRegisteredRoutines(module)$.Call
    expect_setequal(names(tables_args[[module]]), names(registered))
    for (routine in names(tables_args[[module]])) {
      rows <- doc_table(module, routine, "### Arguments")
      label <- paste(module, routine)
      expect_equal(length(rows), registered[[routine]]$numParameters, label = label)
      expect_identical(cell(rows, 1), as.character(seq_along(rows)), label = label)
      expect_identical(unname(cell(rows, 2)), routine_order(module, routine), label = label)
      storage <- c(integer = "integer scalar", double = "double scalar", vector = "double vector",
                   matrix = "double matrix")[routine_storage[routine_order(module, routine)]]
      expect_identical(unname(startsWith(cell(rows, 3), storage)), rep(TRUE, length(rows)),
                       label = label)
    }
  }
})

test_that("every result table has a row per element the routine returns", {
  for (module in names(tables_args)) {
    for (routine in names(tables_args[[module]])) {
      a <- tables_args[[module]][[routine]]
      rows <- doc_table(module, routine, "### Result")
      label <- paste(module, routine)
      raw <- quiet_call(module, routine, a, named = FALSE)
      fit <- quiet_call(module, routine, a)
      expect_equal(length(rows), length(fit), label = label)
      expect_identical(cell(rows, 1), as.character(seq_along(rows)), label = label)
      expect_identical(unname(cell(rows, 3)), names(fit), label = label)
      if (routine == "R_DPMmodel") {
        # One matrix of draws whose column blocks the rows are.
        expect_true(is.matrix(raw))
        expect_equal(sum(vapply(fit, ncol, 0L)), ncol(raw))
        expect_true(all(vapply(fit, ncol, 0L) > 0), label = "every block present")
      } else {
        expect_equal(length(rows), length(raw), label = label)
        expect_identical(unname(cell(rows, 2)), names(raw), label = label)
      }
    }
  }
})

test_that("R/routines.R names every argument as the module's messages do", {
  for (module in names(tables_args)) {
    for (routine in names(tables_args[[module]])) {
      a <- tables_args[[module]][[routine]]
      for (k in seq_along(a)) {
        bad <- a
        bad[[k]] <- "x"
        got <- tryCatch({
          quiet_call(module, routine, bad)
          "(no error)"
        }, error = conditionMessage)
        expected <- sprintf("argument %d (%s) ", k, names(a)[k])
        expect_true(startsWith(got, expected), label = paste(module, routine, expected, "--", got))
      }
    }
  }
})
