#include "modulestate.h"

int n = 0;
int N = 0;
int nrandom = 0;
int nvarpar = 0;
double lambdafactor = 0.0;

NEWMAT::Matrix* Z = nullptr;
NEWMAT::ColumnVector* yWork = nullptr;
NEWMAT::SymmetricMatrix* VInv = nullptr;

// Defined in this order so that pimat is destroyed before mumat at unload.
NEWMAT::Matrix mumat;
NEWMAT::Matrix pimat;

StateRevision stateRevision;
