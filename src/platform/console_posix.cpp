#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>

#include "platform/signals.h"

namespace {

struct Console {
  bool raw = false;          // the terminal is in the run's key mode
  termios saved{};
  std::deque<int> keys;      // bytes read ahead while telling ESC from a key sequence
  bool ended = false;        // the last read found the input over (not a terminal): no key will come
  // Standard input at an end it cannot come back from (/dev/null, a pipe
  // whose writers have all gone): which file that was, so that the checks
  // between pieces of work cost one fstat instead of a poll, a read and two
  // terminal queries, for as long as standard input is still that file.
  bool gone = false;
  struct stat gone_file{};
};
Console console;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev &&
         (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The device of the kernel's unnamed pipes, learnt from a pipe of our own:
// a named FIFO lives on an ordinary file system, and a new writer may open
// it after the last one closed. 0: unknown.
dev_t unnamed_pipe_device() {
  static const dev_t device = [] {
    int ends[2];
    if (pipe(ends) != 0) return dev_t(0);
    struct stat own{};
    dev_t found = fstat(ends[0], &own) == 0 ? own.st_dev : 0;
    close(ends[0]);
    close(ends[1]);
    return found;
  }();
  return device;
}

// Called at the end of a non-terminal input: a regular file may still grow
// and a named FIFO take a new writer, so only these two ends are final.
void remember_if_final() {
  struct stat in{};
  if (fstat(STDIN_FILENO, &in) != 0) return;
  bool final = false;
  if (S_ISCHR(in.st_mode)) {
    struct stat null_device{};
    final = stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
            in.st_rdev == null_device.st_rdev;
  } else if (S_ISFIFO(in.st_mode)) {
    const dev_t pipes = unnamed_pipe_device();
    final = pipes != 0 && in.st_dev == pipes;
  }
  if (!final) return;
  console.gone = true;
  console.gone_file = in;
}

// True while standard input is still the file that ended for good. The
// descriptor may have been replaced since (a caller's dup2): then the
// memory is dropped and the input is looked at again.
bool still_gone() {
  if (!console.gone) return false;
  struct stat in{};
  if (fstat(STDIN_FILENO, &in) == 0 && same_file(in, console.gone_file)) return true;
  console.gone = false;
  return false;
}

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
    if (!isatty(STDIN_FILENO)) {
      console.ended = true;
      if (r == 0) remember_if_final();
    }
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
    if (still_gone()) return 0;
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

// Output bytes go out as written here.
void console_prepare_output() {}

// A terminal outlives the programs started in it.
int console_opened_for_run() { return 0; }

int console_quiet_errors() {
  std::fflush(stderr);
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return -1;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
    if (null >= 0) close(null);
    close(saved);
    return -1;
  }
  close(null);
  return saved;
}

void console_restore_errors(int token) {
  if (token < 0) return;
  std::fflush(stderr);
  dup2(token, STDERR_FILENO);
  close(token);
}
