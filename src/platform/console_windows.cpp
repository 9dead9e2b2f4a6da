#include "platform/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/signals.h"

namespace {

// How often a wait for a key looks whether the run is to end.
constexpr DWORD KEY_POLL_MS = 50;

struct Console {
  bool raw = false;            // the console is in the run's key mode
  DWORD saved_mode = 0;
  UINT saved_output_page = 0;  // 0: the output code page was not changed
  std::deque<int> keys;        // keys taken from the console's events
};
Console console;

HANDLE input() { return GetStdHandle(STD_INPUT_HANDLE); }

bool input_is_console() {
  DWORD mode;
  return GetConsoleMode(input(), &mode) != 0;
}

// Standard input that is no console (a pipe, a file): its bytes are the
// keys. A thread of its own reads them, since Windows cannot tell without
// reading whether a pipe holds a byte (PeekNamedPipe fails on some); it
// starts at the first look for a key.
struct ByteReader {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<int> bytes;
  bool ended = false;
  bool started = false;
};
ByteReader reader;

void read_bytes() {
  for (;;) {
    unsigned char byte;
    DWORD got = 0;
    const BOOL read = ReadFile(input(), &byte, 1, &got, nullptr);
    std::lock_guard<std::mutex> hold(reader.lock);
    if (!read || got == 0) {
      reader.ended = true;
      reader.arrived.notify_all();
      return;
    }
    reader.bytes.push_back(byte);
    reader.arrived.notify_all();
  }
}

// The reader stays to the end of the process, blocked in its read if no
// byte comes: its std::thread is never joined.
void start_reader() {
  std::lock_guard<std::mutex> hold(reader.lock);
  if (reader.started) return;
  reader.started = true;
  HANDLE in = input();
  if (in == nullptr || in == INVALID_HANDLE_VALUE) {
    reader.ended = true;
    return;
  }
  try {
    std::thread(read_bytes).detach();
  } catch (const std::exception&) {
    reader.ended = true;
  }
}

// Takes the key events waiting in the console into the queue: the
// characters of key presses (ESC, BACKSPACE and the answers); a key of no
// character (an arrow, a function key, shift alone) is dropped, not ESC.
void take_console_events() {
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(input(), &waiting) && waiting > 0) {
    INPUT_RECORD records[32];
    DWORD got = 0;
    if (!ReadConsoleInputW(input(), records, 32, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      const wchar_t character = key.uChar.UnicodeChar;
      if (!key.bKeyDown || character == 0) continue;
      for (WORD n = 0; n < key.wRepeatCount; ++n) console.keys.push_back(character < 0x80 ? character : '?');
    }
  }
}

// Registered at the run's start, before the other exit handlers, so it runs
// after them: whatever they print is still shown in UTF-8.
void restore_output_page() {
  if (console.saved_output_page == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  SetConsoleOutputCP(console.saved_output_page);
  console.saved_output_page = 0;
}

}  // namespace

int console_is_terminal() { return input_is_console() ? 1 : 0; }

// Keys one at a time, unechoed; Ctrl-C stays the console's event, which
// ends the run as SIGINT does.
void console_start() {
  if (console.raw || !GetConsoleMode(input(), &console.saved_mode)) return;
  const DWORD keys = (console.saved_mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
  if (SetConsoleMode(input(), keys)) console.raw = true;
}

// The key mode only: the output code page stays UTF-8 until the process
// ends (restore_output_page), since the run's last lines, its result among
// them, come after the terminal is given back and name the user's files.
void console_restore() {
  if (console.raw) {
    SetConsoleMode(input(), console.saved_mode);
    console.raw = false;
  }
}

int console_input_ended() {
  if (input_is_console()) return 0;
  std::lock_guard<std::mutex> hold(reader.lock);
  return reader.started && reader.ended && reader.bytes.empty();
}

int console_key_waiting() {
  if (input_is_console()) {
    take_console_events();
    return console.keys.empty() ? 0 : 1;
  }
  start_reader();
  std::lock_guard<std::mutex> hold(reader.lock);
  return reader.bytes.empty() ? 0 : 1;
}

int console_read_key() {
  if (input_is_console()) {
    for (;;) {
      take_console_events();
      if (!console.keys.empty()) {
        const int key = console.keys.front();
        console.keys.pop_front();
        return key;
      }
      if (signal_received()) return -1;
      const DWORD woke = WaitForSingleObject(input(), KEY_POLL_MS);
      if (woke == WAIT_FAILED) return -1;
    }
  }
  start_reader();
  std::unique_lock<std::mutex> hold(reader.lock);
  for (;;) {
    if (!reader.bytes.empty()) {
      const int key = reader.bytes.front();
      reader.bytes.pop_front();
      return key;
    }
    if (reader.ended || signal_received()) return -1;
    reader.arrived.wait_for(hold, std::chrono::milliseconds(KEY_POLL_MS));
  }
}

// The C library's text mode would put a CR before every LF; the console
// shows UTF-8 names whole once told to, and is told back as the process
// ends, after the last line.
void console_prepare_output() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT page = GetConsoleOutputCP();
  if (page == 0 || page == CP_UTF8 || console.saved_output_page != 0 || !SetConsoleOutputCP(CP_UTF8)) return;
  console.saved_output_page = page;
  std::atexit(restore_output_page);
}

// A console that only this process is attached to was opened for it (a
// program started from the desktop, a clip dropped on it) and closes
// with it.
int console_opened_for_run() {
  if (!input_is_console()) return 0;
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1 ? 1 : 0;
}

// SDL's Windows backend says nothing on standard error: there is nothing
// to keep from it.
int console_quiet_errors() { return -1; }

void console_restore_errors(int) {}
