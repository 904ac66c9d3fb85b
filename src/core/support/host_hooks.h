// What the core asks of the program that embeds it: whether long work should stop, and
// leave to run pure work without the program's global lock.
//
// The core knows nothing of Python. The extension module installs two hooks at import:
// the interruption check (a pending Ctrl-C becomes KeyboardInterrupt) and the lock
// release (the interpreter lock, so that other threads run while a series kernel
// does). Without hooks, as in the C++ tests, nothing is checked and nothing released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/error.h"

namespace vorelm {

struct HostHooks {
  // An error ends the work with that error (it reaches the caller unchanged).
  Result<void> (*check_interruption)() = nullptr;
  // Releases the global lock and returns what reacquire_lock needs to take it back.
  void* (*release_lock)() = nullptr;
  void (*reacquire_lock)(void* token) = nullptr;
};

// Installs the hooks for the whole process; called once, before any work.
void install_host_hooks(const HostHooks& hooks);

// Asks the installed check at once.
Result<void> check_interruption();

// For a thread the core starts itself (see support/stack_limit.h): it never holds the
// host's lock, so no hook is called from it.
void mark_thread_without_host_lock();

// Counts the steps of a long loop and asks the interruption check every kStride steps:
// cheap enough for every step of a hot loop, and often enough to stop within a few
// milliseconds.
class InterruptionPoll {
 public:
  static constexpr std::uint32_t kStride = 1024;

  Result<void> step() {
    if (++steps_ % kStride != 0) [[likely]] return {};
    Result<void> go_on = check_interruption();
    if (!go_on) interrupted_ = true;
    return go_on;
  }
  // Whether a check found that the work must stop: its error went to the caller of
  // step(), which must not take it for an ordinary failure of the step's work.
  bool interrupted() const { return interrupted_; }

 private:
  std::uint32_t steps_ = 0;
  bool interrupted_ = false;
};

// Pure work over at least this many values is worth releasing the lock for: below,
// taking the lock back costs more than other threads gain.
inline constexpr std::size_t kUnlockedWorkMinimum = 32 * 1024;

// Releases the global lock for as long as it lives, when `worth` holds. The work inside
// must touch only memory the core holds and must not call back into the embedding; no
// interruption check runs inside.
class UnlockedRegion {
 public:
  explicit UnlockedRegion(bool worth);
  ~UnlockedRegion();
  UnlockedRegion(const UnlockedRegion&) = delete;
  UnlockedRegion& operator=(const UnlockedRegion&) = delete;

 private:
  void* token_ = nullptr;
  bool released_ = false;
};

}  // namespace vorelm
