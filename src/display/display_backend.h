// What the graphics display needs from the machine, behind one small
// interface: a 320 x 200 index framebuffer shown through a 256-entry 6-bit
// palette, the pointer as quarter-pixel motion plus two buttons, and a queue
// of key presses. Two implementations: the SDL2 window of a real run and an
// in-memory one that the tests drive.
#pragma once
#include <chrono>
#include <cstdint>
#include "colour/rgb.h"
#include "stage/frame_size.h"


// Quarter-pixel units across the 320 x 200 screen: the pointer's motion is
// reported in these, and the position kept from them is clamped to 0..1276
// and 0..796.
constexpr int MICKEYS_PER_PIXEL = 4;
constexpr int MICKEY_X_MAX = MICKEYS_PER_PIXEL * (FLI_FRAME.width - 1);
constexpr int MICKEY_Y_MAX = MICKEYS_PER_PIXEL * (FLI_FRAME.height - 1);

constexpr int BUTTON_LEFT = 1;
constexpr int BUTTON_RIGHT = 2;

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  virtual bool open(const char* title) = 0;   // false: no display to be had
  virtual void close() = 0;                   // safe to call twice
  // The open window is on a screen a person sees and can answer: not so
  // for SDL's offscreen and dummy drivers, whose windows are plain memory.
  virtual bool visible() = 0;
  virtual uint8_t* framebuffer() = 0;         // FLI_FRAME.pixels(), rows of FLI_FRAME.width
  virtual void set_palette(int first, int count, const Rgb* entries) = 0;   // 6-bit components
  // Shows the framebuffer through the palette. Presents come at most once a
  // frame (1/70 s): a change made sooner is shown by the first present after
  // that, so the callers keep presenting while they wait. Only what changed
  // is painted again; `force` paints everything now, paced or not.
  virtual void present(bool force) = 0;
  // A retrace wait: what is drawn now shows at the display's next frame.
  // Returns at once; the present that follows it (paced as above) shows it.
  virtual void wait_frame() = 0;
  // Sleeps until an event arrives or `milliseconds` pass.
  virtual void wait_event(int milliseconds) = 0;
  // Takes the window's events. The conversion asks many thousand times a
  // second; the window may take them only every millisecond or so.
  virtual void pump_events() = 0;

  virtual bool key_waiting() = 0;
  virtual int read_key() = 0;                 // character code low byte, scan code high byte; -1 when none
  virtual void take_motion(int* dx, int* dy) = 0;   // quarter pixels since the last call
  // Buttons down now, plus any pressed and released since the last call, so
  // that a quick click between two polls is still seen once.
  virtual int take_buttons() = 0;
  virtual bool close_requested() = 0;
  virtual void set_title(const char* title) = 0;
};

// The SDL2 window. `now` stands in for the steady clock (the tests step it
// by hand); null is the real clock.
using ClockReading = std::chrono::steady_clock::time_point (*)();
DisplayBackend* make_sdl_backend(ClockReading now = nullptr);
