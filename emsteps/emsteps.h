// The EM steps every mixture fit of both modules is made of.
#pragma once

#include "components.h"
#include "estep.h"
#include "fusion.h"
#include "means.h"
#include "scores.h"
#include "stoprules.h"
#include "subjectdata.h"
#include "variance.h"
