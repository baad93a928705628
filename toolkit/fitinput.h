// What every EM fit takes from its caller besides its own settings; each
// fit's input extends it.
#pragma once

#include <newmat/newmat.h>

struct MixtureArgumentValues {
  int maxiter = 0, maxinner = 0;
  NEWMAT::ColumnVector groupsizes, y;
  NEWMAT::Matrix X, Zall, Psi;
  NEWMAT::ColumnVector beta, pi;
};
