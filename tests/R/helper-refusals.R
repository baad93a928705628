# Inputs that can only end badly are refused at entry. A case is a list of
# argument replacements `set` and the start of the R error it must give.

# The value of a non-finite number as the scalar message names it.
refusal_label <- function(value) {
  if (is.na(value) && !is.nan(value)) "NA" else if (is.nan(value)) "NaN"
  else if (value > 0) "Inf" else "-Inf"
}

# One non-finite value in argument `name` of `good`: in the middle element of a
# vector or matrix (its column-major position, 1-based), or as the whole of a
# scalar. `shown` is the argument's name in the module's messages.
nonfinite_case <- function(good, name, value, shown = name, scalar = FALSE) {
  x <- good[[name]]
  pos <- match(name, names(good))
  if (scalar) {
    x <- as.double(value)
    what <- paste("must be a finite number, not", refusal_label(value))
  } else {
    e <- (length(x) + 1) %/% 2
    x[e] <- value
    what <- sprintf("holds a non-finite value at element %d", e)
    if (is.matrix(x))
      what <- sprintf("%s (row %d, column %d)", what, (e - 1) %% nrow(x) + 1, (e - 1) %/% nrow(x) + 1)
  }
  list(set = setNames(list(x), name), error = sprintf("argument %d (%s) %s", pos, shown, what))
}

# One case per argument in `vectors` (vectors and matrices) and `scalars`, the
# non-finite values taking turns.
nonfinite_cases <- function(good, vectors, scalars = character(0), shown = character(0)) {
  values <- c(NaN, NA, Inf, -Inf)
  names_all <- c(vectors, scalars)
  lapply(seq_along(names_all), function(i) {
    name <- names_all[i]
    nonfinite_case(good, name, values[(i - 1) %% 4 + 1],
                   shown = if (name %in% names(shown)) shown[[name]] else name,
                   scalar = name %in% scalars)
  })
}

# Applies every case to `good` through `call`: each must end in an R error
# that starts with the case's text, with nothing printed. The valid call
# before and after them must return identical lists (`seed` fixes R's
# generator for both, for the sampler).
expect_refusals <- function(call, good, cases, seed = NULL) {
  run_good <- function() {
    if (!is.null(seed)) set.seed(seed)
    value <- NULL
    invisible(capture.output(value <- call(good)))
    value
  }
  before <- run_good()
  for (case in cases) {
    a <- good
    for (name in names(case$set)) a[name] <- list(case$set[[name]])
    message <- NULL
    printed <- capture.output(message <- tryCatch({
      call(a)
      "(no error)"
    }, error = conditionMessage))
    testthat::expect_true(startsWith(message, case$error),
                          info = paste0(case$error, " -- got: ", message))
    testthat::expect_identical(printed, character(0), info = case$error)
  }
  testthat::expect_identical(run_good(), before)
}

# A case from replacements and the expected start of the message.
refusal <- function(error, ...) list(set = list(...), error = error)

# A call that ends in a matrix-library failure: the R error is exactly
# `error`, one line, and what was printed before it ends with `last` (the
# notice of the step, or nothing at all when `last` is NULL).
expect_matrix_failure <- function(call, a, error, last = NULL) {
  message <- NULL
  printed <- capture.output(message <- tryCatch({
    call(a)
    "(no error)"
  }, error = conditionMessage))
  testthat::expect_identical(message, error)
  if (is.null(last)) testthat::expect_identical(printed, character(0), info = error)
  else testthat::expect_identical(utils::tail(printed, 1), last, info = error)
}

# Search settings under which the Nelder-Mead search would not start, for a
# routine that takes them: one message per argument, whatever the routine.
search_setting_cases <- function(good) {
  why <- ": the Nelder-Mead search would not start"
  case <- function(name, value, shown, bound) {
    set <- setNames(list(value), name)
    list(set = set, error = sprintf("argument %d (%s) must be %s, not %s%s",
                                    match(name, names(good)), name, bound, shown, why))
  }
  list(case("reqmin", 0, "0", "> 0"), case("reqmin", -1e-8, "-1e-08", "> 0"),
       case("reqmin", -Inf, "-Inf", "> 0"), case("konvge", 0L, "0", ">= 1"),
       case("konvge", -3L, "-3", ">= 1"))
}

# A negative start weight at `element` of pi (the others as in `good`).
negative_weight_case <- function(good, element, ...) {
  pi <- replace(good$pi, element, -0.1)
  list(set = c(list(pi = pi), list(...)),
       error = sprintf("argument %d (pi) must hold weights >= 0 (and no NaN), not -0.1 at element %d",
                       match("pi", names(good)), element))
}
