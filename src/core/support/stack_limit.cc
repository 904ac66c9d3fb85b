#include "support/stack_limit.h"

#include "support/host_hooks.h"
#include "vorelm/platform_config.h"

#include <pthread.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vorelm {

namespace {

struct StackBounds {
  std::uintptr_t low = 0;  // the lowest usable address; the stack grows down toward it
  std::uintptr_t high = 0;
};

// The bounds of a helper thread's stack, known to the thread that made it; empty on
// every other thread.
thread_local StackBounds helper_bounds;

StackBounds read_stack_bounds() {
  if (helper_bounds.high != 0) return helper_bounds;
#if VORELM_HAVE_PTHREAD_GETATTR_NP
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {};
  void* address = nullptr;
  std::size_t size = 0;
  const int status = pthread_attr_getstack(&attributes, &address, &size);
  pthread_attr_destroy(&attributes);
  if (status != 0 || address == nullptr || size == 0) return {};
  const auto low = reinterpret_cast<std::uintptr_t>(address);
  return StackBounds{low, low + size};
#elif VORELM_HAVE_PTHREAD_GET_STACKADDR_NP
  // The address given is the top of the stack.
  const auto high = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(pthread_self()));
  const std::size_t size = pthread_get_stacksize_np(pthread_self());
  if (high == 0 || size == 0 || size > high) return {};
  return StackBounds{high - size, high};
#else
  // No call tells a thread its stack: only the helper threads below know theirs.
  return {};
#endif
}

// The bytes of this thread's stack left below the caller; empty where unknown.
std::optional<std::size_t> stack_left() {
  // Read once per thread: on the main thread the C library scans the process's memory
  // map to answer, far too slow for every step.
  thread_local const StackBounds bounds = read_stack_bounds();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here <= bounds.low || here > bounds.high) return std::nullopt;
  return here - bounds.low;
}

}  // namespace

bool stack_exhausted() {
  const std::optional<std::size_t> left = stack_left();
  return left && *left < kStackReserve;
}

bool run_with_stack(std::size_t needed, void (*task)(void*), void* context) {
  const std::optional<std::size_t> left = stack_left();
  if (left && *left >= needed) {
    task(context);
    return true;
  }
  // Too little stack left, or a thread whose stack is unknown: the task runs on a helper
  // thread whose stack this function sizes, so the helper knows its bounds. The helper's
  // own frames come on top of what the task needs.
  const std::size_t size = needed + kStackReserve;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  struct Start {
    void (*task)(void*);
    void* context;
    std::size_t size;
  } start{task, context, size};
  pthread_t thread;
  const bool started =
      pthread_attr_setstacksize(&attributes, size) == 0 &&
      pthread_create(&thread, &attributes,
                     [](void* argument) -> void* {
                       auto& start = *static_cast<Start*>(argument);
                       // The host does not know this thread: its hooks must not run here.
                       mark_thread_without_host_lock();
                       // This frame lies near the top of a stack of `size` bytes; the
                       // bounds are taken a reserve short of that, for what lies above.
                       const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
                       helper_bounds = StackBounds{here - (start.size - kStackReserve), here};
                       start.task(start.context);
                       return nullptr;
                     },
                     &start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

Error stack_exhausted_error(std::string_view what) {
  return Error(std::string(what) + " nests too deeply for the stack of this thread");
}

}  // namespace vorelm
