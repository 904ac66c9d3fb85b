#include "interpreter_hooks.h"

#include <chrono>
#include <thread>

#include "py_ref.h"
#include "python_error.h"
#include "support/host_hooks.h"

namespace vorelm {

namespace {

// How long a thread keeps the lock through the core's checks before letting others
// have it: the interpreter's own switch interval.
constexpr std::chrono::milliseconds kLockTurn{5};
// Long enough for a thread waiting on the lock to wake and take it (tens of microseconds).
constexpr std::chrono::microseconds kHandOverPause{100};

// Runs the handlers of pending signals (only the main thread runs them; elsewhere this
// returns at once): a handler's exception, KeyboardInterrupt by default, ends the work.
// Then, once a turn, lets other threads take the lock, as the interpreter does between
// bytecodes; the core calls this only where it holds no borrowed Python object.
Result<void> check_signals_and_share_the_lock() {
  if (PyErr_CheckSignals() < 0) return Unexpected(fetch_python_error());
  thread_local auto turn_start = std::chrono::steady_clock::now();
  const auto now = std::chrono::steady_clock::now();
  if (now - turn_start >= kLockTurn) {
    PyThreadState* self = PyThreadState_Get();
    PyInterpreterState* interpreter = PyThreadState_GetInterpreter(self);
    // Another thread exists: let it have the lock. Releasing and at once taking it back would
    // not do: the waiting thread wakes only after the lock is ours again, and then counts the
    // switch as its turn. A short pause lets it take the lock first; alone, nothing is paid.
    if (PyInterpreterState_ThreadHead(interpreter) != self || PyThreadState_Next(self) != nullptr) {
      PyThreadState* state = PyEval_SaveThread();
      std::this_thread::sleep_for(kHandOverPause);
      PyEval_RestoreThread(state);
    }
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
