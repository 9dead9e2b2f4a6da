#include "driver/cancel_check.h"

#include <cstdio>

#include "display/video.h"
#include "platform/signals.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

namespace {
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ESC = 27;
constexpr int KEY_DELETE = 127;   // what a terminal's backspace key sends
}  // namespace

int cancel_check() {
  // An ending signal (or the window closed) stops the run without asking.
  if (signal_received()) return 1;
  if (!keyboard_key_waiting()) return 0;
  int key = keyboard_read_key() & 0xFF;
  if (key != KEY_BACKSPACE && key != KEY_ESC && key != KEY_DELETE) return 0;
  if (graphics_on == 0) std::printf("\n>>");
  int answer = ask_yes_no("Stop this compliation?");
  return answer == 1 || signal_received() ? 1 : 0;
}

Progress run_progress() {
  return Progress{[](void*) { return cancel_check() ? 0 : 1; }, nullptr};
}
