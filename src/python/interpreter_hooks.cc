#include "interpreter_hooks.h"

#include <chrono>

#include "py_ref.h"
#include "python_error.h"
#include "support/host_hooks.h"

namespace vorelm {

namespace {

// How long a thread keeps the lock through the core's checks before letting others
// have it: the interpreter's own switch interval.
constexpr std::chrono::milliseconds kLockTurn{5};

// Runs the handlers of pending signals (only the main thread runs them; elsewhere this
// returns at once): a handler's exception, KeyboardInterrupt by default, ends the work.
// Then, once a turn, lets other threads take the lock, as the interpreter does between
// bytecodes; the core calls this only where it holds no borrowed Python object.
Result<void> check_signals_and_share_the_lock() {
  if (PyErr_CheckSignals() < 0) return Unexpected(fetch_python_error());
  thread_local auto turn_start = std::chrono::steady_clock::now();
  const auto now = std::chrono::steady_clock::now();
  if (now - turn_start >= kLockTurn) {
    PyThreadState* state = PyEval_SaveThread();
    PyEval_RestoreThread(state);
    turn_start = std::chrono::steady_clock::now();
  }
  return {};
}

void* release_interpreter_lock() { return PyEval_SaveThread(); }

void reacquire_interpreter_lock(void* token) { PyEval_RestoreThread(static_cast<PyThreadState*>(token)); }

}  // namespace

void install_interpreter_hooks() {
  install_host_hooks(HostHooks{check_signals_and_share_the_lock, release_interpreter_lock, reacquire_interpreter_lock});
}

}  // namespace vorelm
