// A web page sends the program no signals: the page's Stop ends the worker
// the run is in. What the program raises itself (a closed window) still
// ends the run as a signal would.
#include "platform/signals.h"

#include <csignal>

namespace {

int ending_signal = 0;

}  // namespace

void install_signal_handlers() {}

int signal_received() { return ending_signal; }

void raise_ending_signal(int number) {
  if (ending_signal == 0) ending_signal = number;
}

void raise_hangup() { raise_ending_signal(SIGHUP); }

struct EndingSignalsHeld::Mask {};

EndingSignalsHeld::EndingSignalsHeld() = default;
EndingSignalsHeld::~EndingSignalsHeld() = default;

// No thread of the program waits in a system call here.
void interrupt_thread(std::thread&) {}
