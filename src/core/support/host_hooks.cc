#include "support/host_hooks.h"

namespace vorelm {

namespace {

// Written once at import, before any thread calls into the core.
HostHooks installed;

// Set while this thread runs without the lock: the interruption check needs the lock.
thread_local bool lock_released = false;

}  // namespace

void install_host_hooks(const HostHooks& hooks) { installed = hooks; }

Result<void> check_interruption() {
  if (installed.check_interruption == nullptr || lock_released) return {};
  return installed.check_interruption();
}

void mark_thread_without_host_lock() { lock_released = true; }

UnlockedRegion::UnlockedRegion(bool worth) {
  if (!worth || lock_released || installed.release_lock == nullptr || installed.reacquire_lock == nullptr) return;
  token_ = installed.release_lock();
  released_ = true;
  lock_released = true;
}

UnlockedRegion::~UnlockedRegion() {
  if (!released_) return;
  lock_released = false;
  installed.reacquire_lock(token_);
}

}  // namespace vorelm
