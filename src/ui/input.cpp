#include "ui/input.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "display/display_backend.h"
#include "display/text.h"
#include "display/transfer.h"
#include "display/video.h"
#include "display/window.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "ui/keyboard.h"

InputState input_state = {};
int16_t cursor_origin_x = 0;
int16_t cursor_origin_y = 0;
uint8_t cursor_save_area[16 * 16];

// A cross with an open centre. Dark pixels at (8, 6), (6, 8), (10, 8),
// (8, 10); light pairs further out on the same four arms.
const uint8_t cursor_images[2][32] = {
    {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // rows 0-5
        0x00, 0x80, 0x00, 0x00,                                                  // rows 6-7
        0x02, 0x20, 0x00, 0x00,                                                  // rows 8-9
        0x00, 0x80,                                                              // row 10
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // rows 11-15
    },
    {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // rows 0-3
        0x00, 0x80, 0x00, 0x80,                          // rows 4-5
        0x00, 0x00, 0x00, 0x00,                          // rows 6-7
        0x0C, 0x18,                                      // row 8
        0x00, 0x00, 0x00, 0x00,                          // rows 9-10
        0x00, 0x80, 0x00, 0x80,                          // rows 11-12
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // rows 13-15
    },
};

namespace {

constexpr int CURSOR_SIZE = 16;
constexpr int CURSOR_HOT_SPOT = 8;
// How long a wait sleeps when nothing happened: short enough that a key on
// the console is answered at once, long enough not to keep a core busy.
constexpr int IDLE_MILLISECONDS = 10;

// The cursor is on the screen only while a wait shows it; a poll outside a
// wait moves the pointer alone, and never puts back a square it did not save.
bool cursor_shown = false;

void idle() {
  if (window_backend()) {
    window_wait_event(IDLE_MILLISECONDS);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_MILLISECONDS));
  }
}

bool run_ending() { return signal_received() != 0; }

}  // namespace

int input_can_come() {
  DisplayBackend* backend = window_backend();
  if (backend && backend->visible()) return 1;
  return !console_input_ended();
}

int detect_mouse() {
  // The window's pointer is always there when the window is.
  return 1;
}

// Failing devices already fail the file calls here: SIGPIPE and SIGXFSZ are
// ignored when the run starts, so there is nothing to install.
void install_critical_error_handler() {}

void poll_input() {
  input_state.input_changed = 0;
  input_state.key_ready = 0;
  if (graphics_on == 1) {
    window_refresh();
    int16_t old_x = input_state.pointer_x;
    int16_t old_y = input_state.pointer_y;
    input_state.prev_buttons = input_state.buttons;
    int dx = 0, dy = 0, bits = 0;
    if (DisplayBackend* backend = window_backend()) {
      bits = backend->take_buttons();
      backend->take_motion(&dx, &dy);
    }
    input_state.buttons = static_cast<uint16_t>(bits & 3);
    input_state.mickey_x = static_cast<int16_t>(std::clamp(input_state.mickey_x + dx, 0, MICKEY_X_MAX));
    input_state.mickey_y = static_cast<int16_t>(std::clamp(input_state.mickey_y + dy, 0, MICKEY_Y_MAX));
    input_state.pointer_x = static_cast<int16_t>(input_state.mickey_x / MICKEYS_PER_PIXEL);
    input_state.pointer_y = static_cast<int16_t>(input_state.mickey_y / MICKEYS_PER_PIXEL);
    if (input_state.pointer_x != old_x || input_state.pointer_y != old_y) {
      input_state.input_changed = 1;
      if (cursor_shown) {
        cursor_restore();
        cursor_save();
        cursor_draw();
      }
    }
    if (input_state.buttons != input_state.prev_buttons) input_state.input_changed = 1;
  }
  int key = keyboard_poll_key();
  if (key >= 0) {
    input_state.key_ready = 1;
    input_state.key_code = static_cast<uint16_t>(key);
  }
}

int input_left_click() {
  return (input_state.buttons & 1) && !(input_state.prev_buttons & 1);
}

int input_right_click() {
  return (input_state.buttons & 2) && !(input_state.prev_buttons & 2);
}

void wait_click_or_key() {
  cursor_save();
  cursor_draw();
  cursor_shown = true;
  for (;;) {
    poll_input();
    if (input_state.key_ready || input_left_click() || input_right_click()) break;
    // A signal or a closed window ends the run; nobody is left to answer.
    // Without a window anyone sees and with the console's input over, no
    // answer can come: the box takes its default.
    if (run_ending() || !input_can_come()) break;
    idle();
  }
  cursor_shown = false;
  cursor_restore();
}

void wait_left_release() {
  if (graphics_on != 1) return;
  cursor_save();
  cursor_draw();
  cursor_shown = true;
  while ((input_state.buttons & 1) && !run_ending() && input_can_come()) {
    poll_input();
    if (input_state.buttons & 1) idle();
  }
  cursor_shown = false;
  cursor_restore();
}

void cursor_save() {
  if (graphics_on != 1) return;
  cursor_origin_x = static_cast<int16_t>(input_state.pointer_x - CURSOR_HOT_SPOT);
  cursor_origin_y = static_cast<int16_t>(input_state.pointer_y - CURSOR_HOT_SPOT);
  int sx = cursor_origin_x, sy = cursor_origin_y;
  int dx = 0, dy = 0;
  int w = CURSOR_SIZE, h = CURSOR_SIZE;
  if (sx < 0) {
    w += sx;
    dx = -sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    dy = -sy;
    sy = 0;
  }
  // The part past the right or bottom edge is not on the screen either;
  // reading it would run off the end of the framebuffer's last row.
  w = std::min(w, FLI_FRAME.width - sx);
  h = std::min(h, FLI_FRAME.height - sy);
  blit(w, h, sx, sy, screen_raster.pixels, screen_raster.bytes_per_row, dx, dy, cursor_save_area,
       CURSOR_SIZE);
}

void cursor_restore() {
  if (graphics_on != 1) return;
  blit(CURSOR_SIZE, CURSOR_SIZE, 0, 0, cursor_save_area, CURSOR_SIZE, cursor_origin_x, cursor_origin_y,
       screen_raster.pixels, screen_raster.bytes_per_row);
}

void cursor_draw() {
  if (graphics_on != 1) return;
  blit_bits_transparent(CURSOR_SIZE, CURSOR_SIZE, 0, 0, cursor_images[0], 2, cursor_origin_x,
                        cursor_origin_y, screen_raster.pixels, screen_raster.bytes_per_row, ui_colours[0], 0);
  blit_bits_transparent(CURSOR_SIZE, CURSOR_SIZE, 0, 0, cursor_images[1], 2, cursor_origin_x,
                        cursor_origin_y, screen_raster.pixels, screen_raster.bytes_per_row, ui_colours[3], 0);
}
