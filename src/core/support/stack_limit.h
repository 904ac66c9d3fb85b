// How much of the running thread's stack is left.
//
// Recursion over outside input (the parser, the checker, the evaluator, the stored-form
// readers and writers, the renderings) has depth limits sized for the usual 8 MiB
// stack, but the threads of some pools and of musl-based systems get 128 or 256 KiB.
// Each recursive step therefore also asks stack_exhausted(), so that a thread of any
// size gets an error instead of a crash.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/error.h"

namespace vorelm {

// Left free where recursion stops: room for the steps between two checks and for the
// caller code a step may run (an element's __index__, a dict key's __eq__).
inline constexpr std::size_t kStackReserve = 64 * 1024;

// True when fewer than kStackReserve bytes of the thread's stack remain below the
// caller. The bounds are read once per thread; where they are unknown (a platform
// without them, or code running on a stack of its own, as coroutines and sanitizers'
// fake frames do) it is always false and only the depth limits apply.
bool stack_exhausted();

// "<what> nests too deeply for the stack of this thread"
Error stack_exhausted_error(std::string_view what);

}  // namespace vorelm
