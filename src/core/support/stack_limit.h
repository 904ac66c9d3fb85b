// How much of the running thread's stack is left.
//
// Recursion over outside input (the parser, the checker, the evaluator, the stored-form
// readers and writers, the renderings) has depth limits sized for the usual 8 MiB
// stack, but the threads of some pools and of musl-based systems get 128 or 256 KiB.
// Each recursive step therefore also asks stack_exhausted(), so that a thread of any
// size gets an error instead of a crash.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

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

// The stack a walk without a check at every step may need: the readers bound a tree to
// about a thousand levels, and such walks use well under a kilobyte a level (several
// kilobytes in a build with AddressSanitizer, whose frames carry red zones).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kWalkStack = 16 * 1024 * 1024;
#else
inline constexpr std::size_t kWalkStack = 1024 * 1024;
#endif

// Runs `task(context)` on this thread when at least `needed` bytes of its stack are
// left, otherwise (or when its bounds are unknown) on a helper thread with a stack of
// `needed` bytes, whose bounds the helper knows, and waits for it. False when no such
// thread could be started.
bool run_with_stack(std::size_t needed, void (*task)(void*), void* context);

// `work()` with at least kWalkStack bytes of stack under it, for walks of a tree that
// do not check the stack at every step (the renderings, the size count, the writers,
// the field collection).
// `work` must not call into the host (the interpreter): it may run on another thread,
// while this one waits, and there the host's hooks are not called. Fails only when no
// helper thread could be started.
template <class Work>
auto with_walk_stack(Work&& work) -> Result<decltype(work())> {
  struct Call {
    Work& work;
    std::optional<decltype(work())> result;
    std::exception_ptr failure;
  } call{work, std::nullopt, nullptr};
  const bool ran = run_with_stack(
      kWalkStack,
      [](void* context) {
        auto& call = *static_cast<Call*>(context);
        try {
          call.result.emplace(call.work());
        } catch (...) {
          call.failure = std::current_exception();
        }
      },
      &call);
  if (call.failure) std::rethrow_exception(call.failure);
  if (!ran) return Unexpected(stack_exhausted_error("The syntax tree"));
  return std::move(*call.result);
}

}  // namespace vorelm
