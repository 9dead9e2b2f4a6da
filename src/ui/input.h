// Mouse and keyboard of the graphics interface: one poll that reads the
// pointer, the buttons and a waiting key and moves the program's own mouse
// cursor; the two waits of the message boxes; the start-up checks.
#pragma once
#include <cstdint>

struct InputState {
  int16_t pointer_x;      // screen pixels, 0..319
  int16_t pointer_y;      // 0..199
  int16_t mickey_x;       // quarter pixels, 0..1276
  int16_t mickey_y;       // 0..796
  uint16_t buttons;       // bit 0 left, bit 1 right, as the last poll read them
  uint16_t prev_buttons;  // as the poll before it read them
  int16_t input_changed;  // the last poll saw the pointer move or the buttons change
  int16_t key_ready;      // the last poll took a key, now in key_code
  uint16_t key_code;      // character code low byte, scan code high byte
};
extern InputState input_state;

// The cursor: a 16 x 16 square whose pixel (8, 8) sits on the pointer.
extern int16_t cursor_origin_x;
extern int16_t cursor_origin_y;
extern uint8_t cursor_save_area[16 * 16];
extern const uint8_t cursor_images[2][32];   // dark, light; 2 bytes a row

int detect_mouse();                      // 1 to go on, 0 when start-up must fail
void install_critical_error_handler();

void poll_input();
// Returns at once when the run is ending (a signal, the window closed) or
// when no answer can come (input_can_come).
void wait_click_or_key();
// 0 when neither a window that someone sees nor the console can give a key
// or a click any more.
int input_can_come();
void wait_left_release();

void cursor_save();
void cursor_restore();
void cursor_draw();

// What the last poll saw: the press of a button, or a key.
int input_left_click();
int input_right_click();
