#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>

namespace {

// Set by the handler, read by every thread: a lock-free atomic is both
// safe in a handler and free of races between threads.
std::atomic<int> ending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Every signal whose default action ends the process and that can be
// caught, but SIGPIPE and SIGXFSZ: those are ignored, so that the file call
// fails and the run says so.
constexpr int ASYNCHRONOUS[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// These also report a fault of the program itself. Sent by another process
// they end the run like the others; raised by a fault, the program cannot
// go on: the disposition found at start is put back and the faulting
// instruction raises it again (a core dump, or the sanitizer's report).
constexpr int FAULTS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
constexpr int MAX_SIGNAL = 65;
struct sigaction found_at_start[MAX_SIGNAL + 1];

void on_ending_signal(int number) {
  int none = 0;
  ending_signal.compare_exchange_strong(none, number);
}

void on_signal(int number, siginfo_t* info, void*) {
  bool fault = false;
  for (int f : FAULTS) fault = fault || f == number;
  // A positive code is the kernel's own: a fault, not a request to end.
  if (fault && info && info->si_code > 0) {
    sigaction(number, &found_at_start[number], nullptr);
    return;
  }
  on_ending_signal(number);
}

void take_over(int number) {
  if (number <= 0 || number > MAX_SIGNAL) return;
  if (sigaction(number, nullptr, &found_at_start[number]) != 0) return;
  // Ignored when the run starts (nohup, a background job of a shell): it
  // stays ignored, as the one who started the run asked.
  if (!(found_at_start[number].sa_flags & SA_SIGINFO) && found_at_start[number].sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_sigaction = on_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key wait must wake up to notice the signal. On the
  // alternate stack where there is one, so a stack overflow still reaches
  // the sanitizer's report.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigaction(number, &action, nullptr);
}

// Not one of the ending signals: its default is to be ignored.
constexpr int INTERRUPT_SIGNAL = SIGURG;

void on_interrupt(int) {}

}  // namespace

void install_signal_handlers() {
  // No SA_RESTART: the call it arrives in is broken off.
  struct sigaction interrupt {};
  interrupt.sa_handler = on_interrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(INTERRUPT_SIGNAL, &interrupt, nullptr);

  for (int number : ASYNCHRONOUS) take_over(number);
  for (int number : FAULTS) take_over(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) take_over(number);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

int signal_received() { return ending_signal.load(); }

void interrupt_thread(std::thread& thread) { pthread_kill(thread.native_handle(), INTERRUPT_SIGNAL); }

void raise_ending_signal(int number) { on_ending_signal(number); }

void raise_hangup() { on_ending_signal(SIGHUP); }

// Only the asynchronous ones: a fault is delivered to the thread that made
// it, and held back it would end the process without its report.
struct EndingSignalsHeld::Mask {
  sigset_t signals;
};

EndingSignalsHeld::EndingSignalsHeld() : previous_(std::make_unique<Mask>()) {
  sigset_t held;
  sigemptyset(&held);
  for (int number : ASYNCHRONOUS) sigaddset(&held, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&held, number);
  pthread_sigmask(SIG_BLOCK, &held, &previous_->signals);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_->signals, nullptr); }
