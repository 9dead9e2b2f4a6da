/*
 * Records the first ending signal in a flag that signal_received reports, so the handler itself
 * neither cleans up nor exits.
 */
#include "platform/signals.h"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t ending_signal = 0;

void on_ending_signal(int number) {
  // Later signals leave the first number in place: SIGINT followed by SIGTERM still reads as
  // SIGINT.
  if (ending_signal == 0) ending_signal = number;
}

}  // namespace

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key wait must wake up to notice the signal.
  action.sa_flags = 0;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

int signal_received() { return ending_signal; }

void raise_ending_signal(int number) { on_ending_signal(number); }
