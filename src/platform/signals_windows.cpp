#include "platform/signals.h"

#include <windows.h>
#include <pthread.h>

#include <atomic>

#include "platform/console_events_windows.h"

namespace {

// The numbers the run's ending carries (its exit status is 128 + it), as
// the same endings have on Linux: a key that breaks the run off is SIGINT,
// a console that goes away SIGHUP, the end of the session SIGTERM.
constexpr int INTERRUPT = 2;
constexpr int HANGUP = 1;
constexpr int TERMINATE = 15;

std::atomic<int> ending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_ending_signal(int number) {
  int none = 0;
  ending_signal.compare_exchange_strong(none, number);
}

}  // namespace

// Called on a thread of its own. Ctrl-C and Ctrl-Break only ask: the run
// stops at its next check, as after a signal. For the others the system
// ends the process as soon as the handler returns (a closed console within
// seconds anyway): the handler waits, and the main thread's clean-up ends
// the process first. A Ctrl-C ignored by whoever started the run (a new
// process group) never comes here.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      on_ending_signal(INTERRUPT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      on_ending_signal(HANGUP);
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      on_ending_signal(TERMINATE);
      break;
    default:
      return FALSE;
  }
  Sleep(INFINITE);
  return TRUE;
}

// The handler stays to the end of the process: its clean-up runs at exit.
void install_signal_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

int signal_received() { return ending_signal.load(); }

void raise_ending_signal(int number) { on_ending_signal(number); }

void raise_hangup() { on_ending_signal(HANGUP); }

// The console's events come on a thread of their own, never to a worker:
// nothing is held back.
struct EndingSignalsHeld::Mask {};

EndingSignalsHeld::EndingSignalsHeld() = default;
EndingSignalsHeld::~EndingSignalsHeld() = default;

// A read that waits for data that no one sends is cancelled, and fails.
void interrupt_thread(std::thread& thread) {
  CancelSynchronousIo(static_cast<HANDLE>(pthread_gethandle(thread.native_handle())));
}
