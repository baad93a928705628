// The EM steps every mixture fit of both modules is made of.
#pragma once

#include "toolkit.h"
