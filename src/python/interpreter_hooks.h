// The core's host hooks (support/host_hooks.h) answered by the interpreter: a pending
// signal's handler runs at the core's interruption checks (Ctrl-C raises
// KeyboardInterrupt there), which also let other threads take the interpreter lock now
// and then, and the core's unlocked regions release the lock.
#pragma once

namespace vorelm {

// Installs the hooks; called once, when the module is created.
void install_interpreter_hooks();

}  // namespace vorelm
