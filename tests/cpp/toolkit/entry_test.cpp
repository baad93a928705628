// The R boundary: every failure inside an entry routine reaches R as an R
// error with the right text, after the C++ objects of the call are destroyed,
// and R stays usable afterwards.
#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "embedded_r.h"
#include "toolkit.h"

// pendingInterruptBody sets this to imitate the signal, and the interrupt test expects it to be
// zero again afterwards.
extern "C" int R_interrupts_pending;  // R's own flag, set by its SIGINT handler

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace {

// An empty error means the call succeeded. The value is held without protection here, so a test
// has to read it before it lets R allocate again.
struct Outcome {
  SEXP value;
  std::string error;
};

// Calls body the way R calls an entry routine whose whole body is
// `return guardedCall(...)`.
template <class F>
Outcome callEntry(F body) {
  // A lambda without captures converts to the plain function pointer that callLikeR takes, so the
  // body itself travels through the void pointer. It points at callEntry's own parameter, which
  // outlives the call.
  SEXP (*entry)(void*) = [](void* p) -> SEXP {
    F& f = *static_cast<F*>(p);
    return guardedCall([&] { return f(); });
  };
  Outcome out{R_NilValue, ""};
  out.value = callLikeR(entry, &body, &out.error);
  return out;
}

// Counts constructions and destructions, to see which objects a failure
// skipped.
struct Counted {
  // The counters are static and run on across calls, so the fixtures, and the loops that check
  // exact counts, set them back to zero. If R's error jump skipped a frame holding a Counted,
  // destroyed would stay behind made.
  static int made, destroyed;
  Counted() { ++made; }
  ~Counted() { ++destroyed; }
};
int Counted::made = 0;
int Counted::destroyed = 0;

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureEmbeddedR();
    Counted::made = Counted::destroyed = 0;
  }
  void TearDown() override {
    // Whatever happened, R still evaluates.
    SEXP two = evalR("1 + 1");
    ASSERT_EQ(TYPEOF(two), REALSXP);
    EXPECT_EQ(REAL(two)[0], 2.0);
  }
};

TEST_F(EntryTest, ResultOfTheBodyReachesR) {
  const Outcome out = callEntry([] {
    ColumnVector v(2);
    v << 0.5 << -1.5;
    return putVector(v);
  });
  EXPECT_EQ(out.error, "");
  ASSERT_EQ(TYPEOF(out.value), REALSXP);
  ASSERT_EQ(Rf_xlength(out.value), 2);
  EXPECT_EQ(REAL(out.value)[1], -1.5);
}

TEST_F(EntryTest, RErrorTextReachesRExactly) {
  // The texts cover a trailing newline, a newline in the middle and percent signs. The last would
  // come out garbled if the message were used as a format string instead of as data.
  for (const char* text : {"Penalized loglikelihood is decreasing!\n",
                           "Penalized loglikelihood is decreasing!\n Maybe 'N' is too low!",
                           "tau2 < 10^{-100}! Take a higher starting value for tau2!",
                           "100% sure: %s %d are not formats"}) {
    SCOPED_TRACE(text);
    const Outcome out = callEntry([&]() -> SEXP {
      Counted alive;
      Matrix work(3, 3);
      work = 1.0;
      throw RError(text);
    });
    EXPECT_EQ(out.error, text);
    EXPECT_EQ(out.value, R_NilValue);
  }
  // The counters are not reset inside the loop, so this covers the objects of all four calls
  // together.
  EXPECT_EQ(Counted::destroyed, Counted::made);
}

TEST_F(EntryTest, Vec2colMessageReachesRExactly) {
  SEXP oneByOne = evalR("matrix(2.5)");
  const Outcome out = callEntry([&] {
    ColumnVector v = vec2col(oneByOne);
    return putVector(v);
  });
  EXPECT_EQ(out.error, "Argument of vec2col is a matrix\n");
}

TEST_F(EntryTest, MatrixLibraryFailureGivesOneLineWithItsReason) {
  // What newmat itself says about this singular matrix: several lines and a trace.
  Matrix singular(2, 2);
  // The second row is twice the first, and eliminating with these numbers gives an exact zero
  // pivot, so the failure does not depend on rounding.
  singular << 1.0 << 2.0 << 2.0 << 4.0;
  std::string full;
  try {
    Matrix inverse = singular.i();
  } catch (const NEWMAT::BaseException&) {
    // The text is fetched through a static function of the library, not from the caught object, so
    // it is copied before the next failure replaces it.
    full = NEWMAT::BaseException::what();
  }
  // Establishes that the library's own text does carry a trace; otherwise the exact comparison
  // below would not show that anything had been cut away.
  ASSERT_NE(full.find("Trace"), std::string::npos) << full;

  const Outcome out = callEntry([&]() -> SEXP {
    Counted alive;
    Matrix inverse = singular.i();
    return putMatrix(inverse);
  });
  EXPECT_EQ(out.error, "the computation met a singular matrix (newmat: matrix is singular)");
  EXPECT_EQ(Counted::destroyed, 1);

  const Outcome mismatch = callEntry([] {
    Matrix A(2, 3), B(2, 3);
    A = 1.0;
    B = 2.0;
    // The inner dimensions are 3 and 2, so the product is refused.
    Matrix C = A * B;
    return putMatrix(C);
  });
  // The first letter is left out so that either capitalisation matches.
  EXPECT_NE(mismatch.error.find("ncompatible dimensions"), std::string::npos) << mismatch.error;
}

TEST_F(EntryTest, OtherCppExceptionsBecomeRErrors) {
  struct Case {
    const char* label;
    void (*thrower)();
    std::string expected;
  };
  // bad_alloc gets a fixed text instead of its own what(), the runtime_error passes its what() on,
  // and the thrown int has no text to offer.
  const Case cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, "out of memory"},
      {"std::exception", [] { throw std::runtime_error("no convergence"); }, "no convergence"},
      {"unknown", [] { throw 42; }, "unknown C++ exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Counted::made = Counted::destroyed = 0;
    const Outcome out = callEntry([&]() -> SEXP {
      Counted alive;
      std::vector<double> buffer(100, 1.0);
      c.thrower();
      return R_NilValue;
    });
    EXPECT_EQ(out.error, c.expected);
    EXPECT_EQ(Counted::made, 1);
    EXPECT_EQ(Counted::destroyed, 1);
  }
}

TEST_F(EntryTest, RErrorInsideRcallSurfacesAfterTheObjectsOfTheBodyAreGone) {
  // Three times: the continuation token is used again each call.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    Counted::made = Counted::destroyed = 0;
    // Stays false only if rcall leaves by an exception; if it returned after the R error, the next
    // statement would set it.
    bool ranOn = false;
    const Outcome out = callEntry([&]() -> SEXP {
      Counted outer;
      Matrix work(10, 10);
      work = 0.5;
      {
        Counted inner;
        // Rf_error jumps out of this lambda without running destructors, so the lambda holds
        // nothing but an int. rcall must turn the jump into C++ unwinding, which then destroys
        // inner, work and outer in that order.
        rcall([round] {
          Rf_error("failed in round %d", round);
          return R_NilValue;
        });
        ranOn = true;
      }
      return R_NilValue;
    });
    EXPECT_EQ(out.error, "failed in round " + std::to_string(round));
    EXPECT_FALSE(ranOn);
    EXPECT_EQ(Counted::made, 2);
    EXPECT_EQ(Counted::destroyed, 2);
  }
}

TEST_F(EntryTest, ErrorOfREvaluatedInsideRcallSurfaces) {
  const Outcome out = callEntry([&]() -> SEXP {
    Counted alive;
    return rcall([] {
      // If stop() jumps, the Rf_unprotect below is not reached; R itself resets its protect stack
      // when the error is caught.
      SEXP call = Rf_protect(Rf_lang2(Rf_install("stop"), Rf_mkString("raised by R code")));
      SEXP value = Rf_eval(call, R_GlobalEnv);
      Rf_unprotect(1);
      return value;
    });
  });
  EXPECT_EQ(out.error, "raised by R code");
  EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(EntryTest, RcallPassesItsValueThrough) {
  const Outcome out = callEntry([] { return rcall([] { return Rf_ScalarInteger(17); }); });
  EXPECT_EQ(out.error, "");
  ASSERT_EQ(TYPEOF(out.value), INTSXP);
  EXPECT_EQ(INTEGER(out.value)[0], 17);
}

TEST_F(EntryTest, CheckInterruptIsQuietWithoutAnInterrupt) {
  const Outcome out = callEntry([] {
    for (int i = 0; i < 1000; ++i) checkInterrupt();
    return Rf_ScalarLogical(TRUE);
  });
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(TYPEOF(out.value), LGLSXP);
}

// As R would run the routine under tryCatch(..., interrupt = ).
struct InterruptRun {
  // Set by interruptHandler alone, so it stays false if the body returns normally or fails in
  // another way.
  bool caught = false;
};
SEXP interruptHandler(SEXP, void* data) {
  static_cast<InterruptRun*>(data)->caught = true;
  return R_NilValue;
}
SEXP pendingInterruptBody(void*) {
  return guardedCall([] {
    Counted alive;
    Matrix work(4, 4);
    work = 0.0;
    // Set after the Counted and the matrix exist, so that the interrupt has something to unwind.
    R_interrupts_pending = 1;  // as if the user had pressed Ctrl-C
    // The test asks only that one of the ten calls notices the flag, not that the first one does.
    for (int i = 0; i < 10; ++i) checkInterrupt();
    return Rf_ScalarLogical(FALSE);
  });
}

TEST_F(EntryTest, InterruptIsRaisedInRAfterTheObjectsAreGone) {
  InterruptRun run;
  SEXP classes = Rf_protect(Rf_mkString("interrupt"));
  // callLikeR reports errors, while an interrupt is a condition of another class, so R_tryCatch is
  // used directly with that class. The body needs no data and there is no finally step, hence the
  // null pointers.
  R_tryCatch(pendingInterruptBody, nullptr, classes, interruptHandler, &run, nullptr, nullptr);
  Rf_unprotect(1);
  EXPECT_TRUE(run.caught);
  EXPECT_EQ(Counted::made, 1);
  EXPECT_EQ(Counted::destroyed, 1);
  // A flag left set would interrupt the next R evaluation, starting with the one in TearDown.
  EXPECT_EQ(R_interrupts_pending, 0);
}

// ---------------------------------------------------------------- Arguments

// An entry routine with five arguments, reading them as the fits do.
struct ArgsCase {
  // Apart from label and expected, the fields are R code that the test evaluates to get the actual
  // arguments.
  const char* label;
  const char* n;
  const char* tol;
  const char* y;
  const char* X;
  const char* N;
  const char* expected;  // "" for success
};

void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.label; }

SEXP readArguments(SEXP n_, SEXP tol_, SEXP y_, SEXP X_, SEXP N_) {
  // Both tables follow the parameter order, and Arguments counts from 1: position 3 is y in the
  // calls and in the messages alike.
  SEXP a[] = {n_, tol_, y_, X_, N_};
  static const char* const names[] = {"n", "tol", "y", "X", "N"};
  const Arguments args(a, names, 5);
  const int n = args.integer(1);
  const double tol = args.real(2);
  // Only the first element is used: c(3L, 99L) gives N = 3, as the valid case shows.
  const int N = args.integer(5);
  args.require(N >= 1, 5, "must be >= 1");
  args.requireVector(3);
  // n has to be read before this point, because the lengths of y and X are judged against it.
  args.requireLength(3, n);
  args.requireMatrix(4);
  args.requireDims(4, n, 2);
  // Only now anything is built.
  Counted fitting;
  const ColumnVector y = args.vector(3);
  const Matrix X = args.matrix(4);
  ColumnVector out(3);
  out << tol * N << y.Sum() << X.Sum();
  return putVector(out);
}

class EntryArguments : public ::testing::TestWithParam<ArgsCase> {
 protected:
  void SetUp() override {
    ensureEmbeddedR();
    Counted::made = Counted::destroyed = 0;
  }
};

TEST_P(EntryArguments, ChecksComeFirstAndNameTheArgument) {
  const ArgsCase c = GetParam();
  SEXP n = evalR(c.n), tol = evalR(c.tol), y = evalR(c.y), X = evalR(c.X), N = evalR(c.N);
  const Outcome out = callEntry([&] { return readArguments(n, tol, y, X, N); });
  EXPECT_EQ(out.error, c.expected);
  if (*c.expected == '\0') {
    ASSERT_EQ(TYPEOF(out.value), REALSXP);
    // tol * N = 0.5 * 3, the sum of y is 1 + 2 + 3 = 6, and the two columns of X add 3 and 7 to
    // give 10.
    EXPECT_EQ(REAL(out.value)[0], 0.5 * 3);
    EXPECT_EQ(REAL(out.value)[1], 6.0);
    EXPECT_EQ(REAL(out.value)[2], 10.0);
  } else if (std::string(c.expected).rfind("argument", 0) == 0) {
    // The prefix test is case-sensitive, so the vec2col message with its capital A is not held to
    // this count.
    EXPECT_EQ(Counted::made, 0) << "a fitting object was made before the checks";
  }
}

const char* const kY = "c(1, 2, 3)";
const char* const kX = "matrix(c(1, 1, 1, 2, 2, 3), 3, 2)";

// Every failing case spoils a single argument, so the expected message can name only that one.
// WrongDims keeps six elements and swaps the dimensions, which a check of the length alone would
// miss.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryArguments,
    ::testing::Values(
        ArgsCase{"Valid", "3L", "0.5", kY, kX, "c(3L, 99L)", ""},
        ArgsCase{"DoubleForInteger", "3", "0.5", kY, kX, "3L",
                 "argument 1 (n) must be an integer vector of length >= 1"},
        ArgsCase{"EmptyInteger", "3L", "0.5", kY, kX, "integer(0)",
                 "argument 5 (N) must be an integer vector of length >= 1"},
        ArgsCase{"IntegerForDouble", "3L", "1L", kY, kX, "3L",
                 "argument 2 (tol) must be a double vector of length >= 1"},
        ArgsCase{"EmptyDouble", "3L", "numeric(0)", kY, kX, "3L",
                 "argument 2 (tol) must be a double vector of length >= 1"},
        ArgsCase{"LogicalForDouble", "3L", "TRUE", kY, kX, "3L",
                 "argument 2 (tol) must be a double vector of length >= 1"},
        ArgsCase{"RequireFails", "3L", "0.5", kY, kX, "0L", "argument 5 (N) must be >= 1"},
        ArgsCase{"IntegerVector", "3L", "0.5", "1:3", kX, "3L",
                 "argument 3 (y) must be a double vector"},
        ArgsCase{"WrongLength", "3L", "0.5", "c(1, 2)", kX, "3L",
                 "argument 3 (y) must have length 3, not 2"},
        ArgsCase{"MatrixForVector", "3L", "0.5", "matrix(c(1, 2, 3))", kX, "3L",
                 "Argument of vec2col is a matrix\n"},
        ArgsCase{"VectorForMatrix", "3L", "0.5", kY, "c(1, 2, 3, 4, 5, 6)", "3L",
                 "argument 4 (X) must be a double matrix"},
        ArgsCase{"IntegerMatrix", "3L", "0.5", kY, "matrix(1:6, 3, 2)", "3L",
                 "argument 4 (X) must be a double matrix"},
        ArgsCase{"WrongDims", "3L", "0.5", kY, "matrix(as.double(1:6), 2, 3)", "3L",
                 "argument 4 (X) must be a 3 x 2 matrix, not 2 x 3"}),
    [](const ::testing::TestParamInfo<ArgsCase>& info) { return std::string(info.param.label); });

TEST(EntryArgumentTable, PositionOutsideTheTableIsAnInternalError) {
  // This test has no fixture, so it starts R itself.
  ensureEmbeddedR();
  SEXP a[] = {R_NilValue};
  static const char* const names[] = {"x"};
  const Arguments args(a, names, 1);
  // The table has one entry and positions start at 1, so 2 lies just past its end and 0 just
  // before its start. With no guardedCall around them, the RError arrives as a C++ exception.
  EXPECT_THROW(args.integer(2), RError);
  EXPECT_THROW(args.name(0), RError);
}

}  // namespace
