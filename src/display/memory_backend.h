// The display without a screen, for the tests: the framebuffer and palette
// are plain arrays, and the test scripts what the pointer, the buttons and
// the keyboard do, one step for each time the events are pumped.
#pragma once
#include <cstdint>
#include <deque>

#include "display/display_backend.h"

struct InputStep {
  int pointer_x = -1;   // move the pointer here (screen pixels); -1 leaves it
  int pointer_y = -1;
  int buttons = -1;     // the buttons held from now on; -1 leaves them
  int key = -1;         // a key press (character code | scan code << 8); -1 none
};

class MemoryBackend final : public DisplayBackend {
 public:
  bool open(const char* title) override;
  void close() override { is_open = false; }
  bool visible() override { return !invisible; }
  uint8_t* framebuffer() override { return pixels; }
  void set_palette(int first, int count, const Rgb* entries) override;
  void present(bool) override;
  void wait_frame() override { ++frames_waited; }
  void wait_event(int) override { ++event_waits; }
  void pump_events() override;
  bool key_waiting() override { return !keys.empty(); }
  int read_key() override;
  void take_motion(int* dx, int* dy) override;
  int take_buttons() override;
  bool close_requested() override { return closing; }
  void set_title(const char* text) override;

  // Moves the pointer by raw quarter-pixel motion, as a mouse reports it.
  void move(int dx, int dy) {
    motion_x += dx;
    motion_y += dy;
  }
  void press_key(int key) { keys.push_back(key); }
  void script(const InputStep& step) { steps.push_back(step); }
  // A pointer move, a press and a release: one left click at (x, y).
  void click(int x, int y, int button = BUTTON_LEFT);

  bool is_open = false;
  bool refuse_open = false;     // behave like a machine without a display
  bool invisible = false;       // behave like a window nobody sees (SDL's offscreen driver)
  bool closing = false;         // the user closed the window
  // A wait that has used up the script gives up after this many idle pumps,
  // as if the window had been closed, so a faulty test cannot hang.
  int idle_limit = 10000;
  uint8_t pixels[FLI_FRAME.pixels()] = {};
  uint8_t shown[FLI_FRAME.pixels()] = {};   // the framebuffer as last presented
  Rgb palette[256] = {};
  char title[128] = {};
  int presents = 0, frames_waited = 0, event_waits = 0, pumps = 0, idle_pumps = 0;
  std::deque<InputStep> steps;
  std::deque<int> keys;

 private:
  int held = 0, latched = 0;
  int motion_x = 0, motion_y = 0;
  int qx = 0, qy = 0;   // where the scripted pointer is, in quarter pixels
};
