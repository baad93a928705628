// The module state: globals through which a running EM fit feeds the objective
// functions that nelmin calls with nothing but the packed parameter vector.
// Every module links its own copy; none of it is exported.
#pragma once

#include <newmat/newmat.h>

extern int n;              // subjects; rows of pimat, length of the per-subject arrays
extern int N;              // mixture components; columns of mumat and pimat
extern int nrandom;        // random effects per subject; rows of mumat
extern int nvarpar;        // length of the packed variance vector
extern double lambdafactor;  // fusion penalty weight lambda * sqrt(nrandom * N)

// Borrowed from the running call's per-subject storage; null between calls.
extern NEWMAT::Matrix* Z;
extern NEWMAT::ColumnVector* yWork;
extern NEWMAT::SymmetricMatrix* VInv;

extern NEWMAT::Matrix mumat;  // nrandom x N, column k = mean of component k
extern NEWMAT::Matrix pimat;  // n x N, posterior probabilities

// What work formed from the state above is keyed by: the serial of the
// per-subject data that Z, yWork and VInv borrow from (0 while none is
// published), and a count that every writer of yWork, VInv, mumat or pimat
// advances. Addresses could not tell: a rewrite in place keeps them, and a
// new allocation may take a freed one.
struct StateRevision {
  unsigned long long data = 0;
  unsigned long long writes = 0;
  bool operator==(const StateRevision& o) const { return data == o.data && writes == o.writes; }
};
extern StateRevision stateRevision;
inline void stateWritten() { ++stateRevision.writes; }
