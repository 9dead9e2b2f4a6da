#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/signals.h"

namespace {

struct Console {
  bool raw = false;          // the terminal is in the run's key mode
  termios saved{};
  std::deque<int> keys;      // bytes read ahead while telling ESC from a key sequence
  bool ended = false;        // the last read found the input over (not a terminal): no key will come
};
Console console;

// A run in the background of a terminal must neither stop on it nor take
// its keys: only the foreground process group reads them.
bool in_foreground() {
  if (!isatty(STDIN_FILENO)) return true;
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

bool byte_ready(int timeout_ms) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  int r = poll(&fd, 1, timeout_ms);
  // Standard input closed altogether: nothing will come from it.
  if (r > 0) console.ended = (fd.revents & POLLNVAL) != 0;
  return r > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
}

// One byte of standard input; -1 at end of input, on an error or a signal.
int read_byte() {
  for (;;) {
    unsigned char byte;
    ssize_t r = read(STDIN_FILENO, &byte, 1);
    if (r == 1) {
      console.ended = false;
      return byte;
    }
    if (r < 0 && errno == EINTR) {
      if (signal_received() == 0) continue;
      return -1;
    }
    // Nothing yet on an input someone made non-blocking; a terminal's end
    // of input is no end in the run's key mode. Anything else at its end
    // stays there.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    if (!isatty(STDIN_FILENO)) console.ended = true;
    return -1;
  }
}

// Reads one key into the queue (blocking when nothing is there). On a
// terminal an arrow or function key arrives as ESC followed at once by "["
// or "O" and more bytes: that is a key of its own, dropped, not ESC.
// Returns false at end of input.
bool take_key() {
  int b = read_byte();
  if (b < 0) return false;
  if (b != 27 || !console.raw || !byte_ready(10)) {
    console.keys.push_back(b);
    return true;
  }
  int introducer = read_byte();
  if (introducer != '[' && introducer != 'O') {
    console.keys.push_back(27);
    if (introducer >= 0) console.keys.push_back(introducer);
    return true;
  }
  while (byte_ready(10)) {
    int tail = read_byte();
    if (tail < 0 || (tail >= 0x40 && tail <= 0x7E)) break;
  }
  return true;
}

}  // namespace

int console_is_terminal() { return isatty(STDIN_FILENO); }

void console_start() {
  if (console.raw || !isatty(STDIN_FILENO) || !in_foreground()) return;
  if (tcgetattr(STDIN_FILENO, &console.saved) != 0) return;
  termios keys = console.saved;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) console.raw = true;
}

void console_restore() {
  if (!console.raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
  console.raw = false;
}

int console_input_ended() { return console.keys.empty() && console.ended; }

int console_key_waiting() {
  while (console.keys.empty()) {
    // Nothing waiting is the common answer and costs one poll; only then
    // is the terminal's foreground asked.
    if (!byte_ready(0) || !in_foreground()) return 0;
    if (!take_key()) return 0;
  }
  return 1;
}

int console_read_key() {
  while (console.keys.empty()) {
    if (signal_received()) return -1;
    if (!in_foreground()) {
      // Wait quietly until brought to the foreground or ended.
      usleep(100000);
      continue;
    }
    if (!take_key()) return -1;
  }
  int key = console.keys.front();
  console.keys.pop_front();
  return key;
}
