#include "support/stack_limit.h"

#include <cstdint>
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

}  // namespace

bool stack_exhausted() {
  // Read once per thread: on the main thread the C library scans the process's memory
  // map to answer, far too slow for every step.
  thread_local const StackBounds bounds = read_stack_bounds();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here <= bounds.low || here > bounds.high) return false;
  return here - bounds.low < kStackReserve;
}

Error stack_exhausted_error(std::string_view what) {
  return Error(std::string(what) + " nests too deeply for the stack of this thread");
}

}  // namespace vorelm
