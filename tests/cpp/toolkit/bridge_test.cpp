// Conversions between R objects and newmat objects, and the tagged result
// list, compared with R objects written in R and checked by R's identical().
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded_r.h"
#include "toolkit.h"

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace {

// Binds x to .got in R's global environment; x may be unprotected.
void bindGot(SEXP x) {
  // Rf_install and Rf_defineVar may allocate, so x needs protection until the binding exists. From
  // then on the global environment keeps it alive until the next bindGot replaces it, and the
  // unprotect leaves R's protect stack balanced.
  Rf_protect(x);
  Rf_defineVar(Rf_install(".got"), x, R_GlobalEnv);
  Rf_unprotect(1);
}

// rCode is pasted in as the second argument of identical(), so it must be one R expression.
// identical() compares storage type and attributes as well as values: an integer result or a
// leftover dim or names attribute counts as a difference.
bool identicalToGot(const std::string& rCode) {
  SEXP same = evalR(("identical(.got, " + rCode + ")").c_str());
  return TYPEOF(same) == LGLSXP && Rf_xlength(same) == 1 && LOGICAL(same)[0] == TRUE;
}

// Only RError is turned into text; another exception type escapes and fails the test. Since
// vec2col also returns a ReturnMatrix, its column can be received as a Matrix here.
std::string rErrorText(const SEXP& x, NEWMAT::ReturnMatrix (*read)(const SEXP&)) {
  try {
    Matrix M = read(x);
  } catch (const RError& e) {
    return e.what();
  }
  return "(no error)";
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureEmbeddedR(); }
};

TEST_F(BridgeTest, GetMatrixMapsColumnMajorDataAndPutMatrixInvertsIt) {
  const char* code = "matrix(as.double(1:6), 2, 3)";
  // R stores columns one after another, so element (i, j) of this 2 x 3 matrix is value (j - 1) *
  // 2 + i: M(1, 2) is the third value and M(2, 3) the sixth.
  const Matrix M = getMatrix(evalR(code));
  ASSERT_EQ(M.Nrows(), 2);
  ASSERT_EQ(M.Ncols(), 3);
  EXPECT_EQ(M(1, 1), 1.0);
  EXPECT_EQ(M(2, 1), 2.0);
  EXPECT_EQ(M(1, 2), 3.0);
  EXPECT_EQ(M(2, 3), 6.0);
  bindGot(putMatrix(M));
  EXPECT_TRUE(identicalToGot(code));
}

TEST_F(BridgeTest, MatricesWithoutRowsKeepTheirColumns) {
  const char* code = "matrix(numeric(0), 0, 3)";
  const Matrix M = getMatrix(evalR(code));
  EXPECT_EQ(M.Nrows(), 0);
  EXPECT_EQ(M.Ncols(), 3);
  bindGot(putMatrix(M));
  EXPECT_TRUE(identicalToGot(code));

  bindGot(putMatrix(Matrix(0, 4)));
  EXPECT_TRUE(identicalToGot("matrix(numeric(0), 0, 4)"));
}

TEST_F(BridgeTest, GetMatrixRefusesWhatIsNotADoubleMatrix) {
  // In turn: no dim attribute, integer storage, and three dimensions instead of two.
  for (const char* code : {"c(1, 2, 3)", "matrix(1:6, 2, 3)", "array(as.double(1:8), c(2, 2, 2))"}) {
    SCOPED_TRACE(code);
    EXPECT_THROW(getMatrix(evalR(code)), RError);
  }
}

TEST_F(BridgeTest, Vec2colReadsTheDataIgnoringNamesAndPutVectorGivesAPlainVector) {
  const ColumnVector v = vec2col(evalR("c(a = 1.5, b = -2, c = 3e10)"));
  ASSERT_EQ(v.Nrows(), 3);
  EXPECT_EQ(v(1), 1.5);
  EXPECT_EQ(v(2), -2.0);
  EXPECT_EQ(v(3), 3e10);
  SEXP back = putVector(v);
  // Nothing allocates between putVector and bindGot, so back can stay unprotected for this check.
  EXPECT_EQ(ATTRIB(back), R_NilValue);
  bindGot(back);
  EXPECT_TRUE(identicalToGot("c(1.5, -2, 3e10)"));
}

TEST_F(BridgeTest, EmptyVectorsRoundTrip) {
  const ColumnVector v = vec2col(evalR("numeric(0)"));
  EXPECT_EQ(v.Nrows(), 0);
  bindGot(putVector(v));
  EXPECT_TRUE(identicalToGot("numeric(0)"));
}

TEST_F(BridgeTest, Vec2colRefusesEveryMatrixWithItsOwnMessage) {
  // The last case is an integer matrix, which still has to give the matrix message: the dimensions
  // are judged before the storage type.
  for (const char* code : {"matrix(1)", "matrix(c(1, 2, 3), 1)", "matrix(c(1, 2, 3), 3)",
                           "matrix(numeric(0), 0, 0)", "matrix(1:4, 2)"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(rErrorText(evalR(code), vec2col), "Argument of vec2col is a matrix\n");
  }
}

TEST_F(BridgeTest, Vec2colRefusesOtherStorageTypes) {
  for (const char* code : {"1:3", "c('a', 'b')", "NULL", "list(1, 2)"}) {
    SCOPED_TRACE(code);
    EXPECT_NE(rErrorText(evalR(code), vec2col), "(no error)");
  }
}

TEST_F(BridgeTest, ResultListTagsEveryElementByItsMaker) {
  Matrix M(2, 3);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) M(i, j) = i + 10 * j;
  ColumnVector v(3);
  v << 1.0 << 2.0 << 3.0;
  ResultList list;
  list.vector(v).matrix(M).scalar(4.0).vector(ColumnVector(0)).scalar(static_cast<double>(7));
  EXPECT_EQ(list.size(), 5);

  // Every allocation collects: an element left unprotected would be lost.
  evalR("gctorture(TRUE)");
  // No allocation happens between this return and the protection in bindGot. Afterwards .got keeps
  // the list alive, and the reads of built below rely on that binding.
  SEXP built = putResultList(list);
  bindGot(built);
  evalR("gctorture(FALSE)");

  ASSERT_EQ(TYPEOF(built), VECSXP);
  ASSERT_EQ(Rf_xlength(built), 5);
  SEXP names = Rf_getAttrib(built, R_NamesSymbol);
  ASSERT_EQ(Rf_xlength(names), 5);
  const char* tags[] = {"Vektor", "Matrix", "Skalar", "Vektor", "Skalar"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(CHAR(STRING_ELT(names, i)), tags[i]);
    SEXP e = VECTOR_ELT(built, i);
    EXPECT_EQ(TYPEOF(e), REALSXP);
    const std::string tag = tags[i];
    if (tag == "Skalar") {
      EXPECT_EQ(Rf_xlength(e), 1);
    } else if (tag == "Vektor") {
      EXPECT_EQ(ATTRIB(e), R_NilValue);
    } else {
      EXPECT_TRUE(Rf_isMatrix(e));
    }
  }
  // The loop above shows which element is off; this compares the whole list at once, including the
  // column-major order of M, whose entries i + 10 * j make a swap of rows and columns visible.
  EXPECT_TRUE(identicalToGot(
      "structure(list(c(1, 2, 3), matrix(c(11, 12, 21, 22, 31, 32), 2, 3), 4, numeric(0), 7),"
      " names = c('Vektor', 'Matrix', 'Skalar', 'Vektor', 'Skalar'))"));
}

TEST_F(BridgeTest, EmptyResultListIsAnEmptyList) {
  // The names attribute has to exist even with no elements: identical() tells this empty named
  // list from a plain list().
  bindGot(ResultList().build());
  EXPECT_TRUE(identicalToGot("setNames(list(), character(0))"));
}

}  // namespace
