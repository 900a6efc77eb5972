// The card rewrites that deck assembly applies right after reading: alternative source
// syntaxes turned into behavioral sources and run-time expressions braced. They are shared
// by both solvers and declared, in the global namespace, by precond.h.
#pragma once

#include "spice/shared/precond/precond.h"
