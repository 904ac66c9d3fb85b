// Compiled against the language layer alone, this include of a layer above it must fail:
// the build refuses an include against the direction of the layers (see CMakeLists.txt).
#include "eval/evaluator.h"
