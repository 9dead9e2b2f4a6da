// Every signal that would end the process and can be caught (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ...) ends the run like a confirmed
// cancel, with its clean-up; one ignored when the run starts stays ignored.
// SIGPIPE and SIGXFSZ are ignored so that a failing write fails the file
// call instead.
#pragma once
#include <memory>
#include <thread>

void install_signal_handlers();
int signal_received();       // the number of the first ending signal, 0 when none
void raise_ending_signal(int number);
void raise_hangup();   // closing the window ends the run as a terminal that hangs up does

// The ending signals held back from this thread while the object lives,
// and from the threads it starts meanwhile, which inherit its mask: worker
// threads leave them to the main thread, whose waits (for a key, for the
// answer to the question) a signal must break off.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  struct Mask;
  std::unique_ptr<Mask> previous_;
};

// Breaks off a system call that `thread` is blocked in (the open of a FIFO
// that no one writes), which then fails with EINTR, so that the thread sees
// that the run stops; a thread at work notices nothing.
void interrupt_thread(std::thread& thread);
