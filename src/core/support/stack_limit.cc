#include "support/stack_limit.h"

#include "support/host_hooks.h"

#include <cstdint>
#include <optional>
#include <string>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace vorelm {

namespace {

struct StackBounds {
  std::uintptr_t low = 0;  // the lowest usable address; the stack grows down toward it
  std::uintptr_t high = 0;
};

StackBounds read_stack_bounds() {
#if defined(__GLIBC__)
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {};
  void* address = nullptr;
  std::size_t size = 0;
  const int status = pthread_attr_getstack(&attributes, &address, &size);
  pthread_attr_destroy(&attributes);
  if (status != 0 || address == nullptr || size == 0) return {};
  const auto low = reinterpret_cast<std::uintptr_t>(address);
  return StackBounds{low, low + size};
#else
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
  if (!left || *left >= needed) {
    task(context);
    return true;
  }
#if defined(__GLIBC__)
  // The helper's own frames come on top of what the task needs.
  const std::size_t size = needed + kStackReserve;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  struct Start {
    void (*task)(void*);
    void* context;
  } start{task, context};
  pthread_t thread;
  const bool started =
      pthread_attr_setstacksize(&attributes, size) == 0 &&
      pthread_create(&thread, &attributes,
                     [](void* argument) -> void* {
                       auto& start = *static_cast<Start*>(argument);
                       // The host does not know this thread: its hooks must not run here.
                       mark_thread_without_host_lock();
                       start.task(start.context);
                       return nullptr;
                     },
                     &start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
#else
  task(context);
  return true;
#endif
}

Error stack_exhausted_error(std::string_view what) {
  return Error(std::string(what) + " nests too deeply for the stack of this thread");
}

}  // namespace vorelm
