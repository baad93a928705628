# doc/routines.md shows every routine at work: its R blocks, run in order in
# one session as a reader would, must run without an error or a warning
# against the modules this build made.

doc_root <- normalizePath(file.path(here, "..", ".."))
doc_lines <- readLines(file.path(doc_root, "doc", "routines.md"), encoding = "UTF-8")

# The ```r blocks of the page: their first line and their code.
doc_blocks <- local({
  opens <- which(doc_lines == "```r")
  closes <- which(doc_lines == "```")
  lapply(opens, function(o) {
    c <- min(closes[closes > o])
    list(line = o, code = doc_lines[seq_len(c - o - 1) + o])
  })
})

test_that("the page has an example for every routine", {
  expect_gte(length(doc_blocks), 8)
})

test_that("every R block of the page runs against the built modules", {
  old <- setwd(doc_root)
  on.exit(setwd(old))
  session <- new.env(parent = globalenv())
  for (block in doc_blocks) {
    # The page loads the modules from the default build folder; this build's
    # may lie elsewhere (make asan).
    code <- gsub("build/tessaron/tessaron.so", tessaron_so, block$code, fixed = TRUE)
    code <- gsub("build/wembric/wembric.so", wembric_so, code, fixed = TRUE)
    problems <- character(0)
    invisible(capture.output(withCallingHandlers(
      tryCatch(for (e in parse(text = code, keep.source = FALSE)) {
        shown <- withVisible(eval(e, session))
        if (shown$visible) print(shown$value)
      }, error = function(err) problems <<- c(problems, paste("error:", conditionMessage(err)))),
      warning = function(w) {
        problems <<- c(problems, paste("warning:", conditionMessage(w)))
        invokeRestart("muffleWarning")
      })))
    expect(length(problems) == 0,
           sprintf("the block at line %d: %s", block$line, paste(problems, collapse = "; ")))
  }
})
