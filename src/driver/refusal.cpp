/*
 * Ends a stage by throwing, a signal already received taking the place of the refusal's text.
 */
#include "driver/refusal.h"

#include <cstdio>

#include "platform/signals.h"

void end_by_signal() { throw EndedBySignal{}; }

void end_if_signalled() {
  if (signal_received()) end_by_signal();
}

void refuse(const char* text) {
  end_if_signalled();
  std::printf("%s", text);
  throw Refused{};
}
