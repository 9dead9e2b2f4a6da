// Message boxes on the graphics screen: a box centred over whatever is
// shown, with its lines, a "Continue" button or "Yes" and "No" buttons; it
// waits for the mouse or a key and then puts the screen back as it was.
#pragma once
#include <cstdint>

struct BoxRect {
  int16_t x0, y0, x1, y1;
};

// The open box: columns x0 to x1 - 1 and rows y0 to y1 - 1.
extern BoxRect box_rect;
extern uint8_t* box_save;
// The buttons of the open Yes/No box, both ends included.
extern BoxRect yes_rect;
extern BoxRect no_rect;

// The screen forms of continue_box and yes_no_box: -1 when no memory is
// left to save the screen under the box (nothing is shown then).
int screen_continue_box(const char* const* lines);
int screen_yes_no_box(const char* const* lines);

int open_box(const char* const* lines);   // 1, or 0 without memory for the saved screen
void close_box();
int draw_box(const char* const* lines);   // the row below the last line, or 0
int draw_one_button_box(const char* const* lines, const char* label);
int draw_two_button_box(const char* const* lines, const char* yes_label, const char* no_label);
int wait_yes_no();
int point_in_rect(const BoxRect& rect);

void frame_rect(int colour, int x0, int y0, int x1, int y1);
void button_outline(int x, int y, int w, int h, int colour);
void fill_rect(int x, int y, int w, int h, int colour);
void hline(int x, int y, int length, int colour);
void vline(int x, int y, int count, int colour);
void put_pixel(int x, int y, int colour);

// Longer lines and longer lists would not fit on the screen: a longer line
// shows its last characters after "...", and lines past the last row are
// left out.
constexpr int BOX_MAX_CHARACTERS = 50;
constexpr int BOX_MAX_LINES = 17;
