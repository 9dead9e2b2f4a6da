#include "ui/keyboard.h"

#include "display/display_backend.h"
#include "display/window.h"
#include "platform/console.h"
#include "platform/signals.h"

namespace {
// A key in the window is noticed within this time while a read waits.
constexpr int KEY_WAIT_MILLISECONDS = 10;
}  // namespace

int keyboard_poll_key() {
  if (DisplayBackend* backend = window_backend(); backend && backend->key_waiting()) {
    return backend->read_key();
  }
  if (console_key_waiting()) return console_read_key();
  return -1;
}

int keyboard_key_waiting() {
  // The driver asks this between pieces of work: a good moment to let the
  // window show what was drawn and to take its key presses.
  if (DisplayBackend* backend = window_backend()) {
    window_refresh();
    if (backend->key_waiting()) return 1;
  }
  return console_key_waiting();
}

int keyboard_read_key() {
  DisplayBackend* backend = window_backend();
  if (!backend) return console_read_key();
  for (;;) {
    window_refresh();
    if (backend->key_waiting()) return backend->read_key();
    if (console_key_waiting()) return console_read_key();
    if (signal_received()) return -1;
    if (!backend->visible() && console_input_ended()) return -1;
    window_wait_event(KEY_WAIT_MILLISECONDS);
  }
}
