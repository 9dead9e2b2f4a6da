/*
 * Draws a message box straight into screen_raster and waits for its answer, with the pixels
 * underneath kept in an arena block meanwhile. draw_box opens the box and prints its lines, and
 * the button forms place their outlines from the row it returns. box_rect and box_save describe a
 * single open box, so close_box must follow a successful draw before another box opens.
 * wait_yes_no tests clicks against the rectangles draw_two_button_box has stored.
 */
#include "ui/boxes.h"

#include <algorithm>
#include <cstring>

#include "display/text.h"
#include "display/transfer.h"
#include "display/video.h"
#include "memory/arena.h"
#include "platform/signals.h"
#include "ui/input.h"

BoxRect box_rect = {0, 0, 0, 0};
uint8_t* box_save = nullptr;
BoxRect yes_rect = {0, 0, 0, 0};
BoxRect no_rect = {0, 0, 0, 0};

namespace {

constexpr int MIN_TEXT_WIDTH = 72;
constexpr int BUTTON_HEIGHT = 16;
constexpr int CONTINUE_WIDTH = 60;

int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int line_count(const char* const* lines) {
  // Stopping at 17 lines keeps the box at 9 * 17 + 41 = 194 rows, within the screen's 200; an 18th
  // would make it 203.
  int n = 0;
  while (lines[n] && n < BOX_MAX_LINES) ++n;
  return n;
}

int line_length(const char* line) {
  return static_cast<int>(std::min<size_t>(std::strlen(line), BOX_MAX_CHARACTERS));
}

// The text a row of the box shows: the line, or for a line too long for the
// screen its end (the part of a long file name that tells the most).
const char* shown_text(const char* line, char (&buffer)[BOX_MAX_CHARACTERS + 1]) {
  size_t length = std::strlen(line);
  if (length <= BOX_MAX_CHARACTERS) return line;
  std::memcpy(buffer, "...", 3);
  // Of a line of 60 characters this takes the last 47, from index 13; with the dots they make 50.
  std::memcpy(buffer + 3, line + length - (BOX_MAX_CHARACTERS - 3), BOX_MAX_CHARACTERS - 3);
  buffer[BOX_MAX_CHARACTERS] = '\0';
  return buffer;
}

// Nearest multiple of 8, halves upwards: 11 gives 8, 12 gives 16.
int snap_to_8(int column) { return (column + 4) & ~7; }

int label_length(const char* label) { return static_cast<int>(std::strlen(label)); }

}  // namespace

void put_pixel(int x, int y, int colour) {
  if (x < 0 || x >= FLI_FRAME.width || y < 0 || y >= FLI_FRAME.height) return;
  screen_raster.pixels[y * FLI_FRAME.width + x] = static_cast<uint8_t>(colour);
}

void hline(int x, int y, int length, int colour) {
  // A negative length would become a huge size_t in memset. Positions are not clipped here or in
  // vline, so callers must keep the whole line on the screen.
  if (length <= 0) return;
  std::memset(screen_raster.pixels + y * FLI_FRAME.width + x, colour, static_cast<size_t>(length));
}

void vline(int x, int y, int count, int colour) {
  for (int i = 0; i < count; ++i) screen_raster.pixels[(y + i) * FLI_FRAME.width + x] = static_cast<uint8_t>(colour);
}

void fill_rect(int x, int y, int w, int h, int colour) {
  for (int r = 0; r < h; ++r) hline(x, y + r, w, colour);
}

void frame_rect(int colour, int x0, int y0, int x1, int y1) {
  int w = x1 - x0, h = y1 - y0;
  hline(x0, y0, w, colour);
  hline(x0, y1 - 1, w, colour);
  // x1 and y1 lie one past the frame, and the sides leave out the two rows the horizontal lines
  // have drawn.
  vline(x0, y0 + 1, h - 2, colour);
  vline(x1 - 1, y0 + 1, h - 2, colour);
}

void button_outline(int x, int y, int w, int h, int colour) {
  hline(x + 2, y, w - 4, colour);
  hline(x + 2, y + h - 1, w - 4, colour);
  vline(x, y + 2, h - 4, colour);
  vline(x + w - 1, y + 2, h - 4, colour);
  put_pixel(x + 1, y + 1, colour);
  put_pixel(x + 1, y + h - 2, colour);
  put_pixel(x + w - 2, y + 1, colour);
  put_pixel(x + w - 2, y + h - 2, colour);
}

// The button rectangles end at start plus size, so the column right of an outline and the row
// below it count as hits too.
int point_in_rect(const BoxRect& rect) {
  return input_state.pointer_x >= rect.x0 && input_state.pointer_x <= rect.x1 &&
         input_state.pointer_y >= rect.y0 && input_state.pointer_y <= rect.y1;
}

int open_box(const char* const* lines) {
  int n = line_count(lines);
  int longest = 0;
  for (int i = 0; i < n; ++i) longest = std::max(longest, line_length(lines[i]));
  int width = std::max(6 * longest, MIN_TEXT_WIDTH) + 16;
  // 9 rows for each line, plus 8 above the text, 10 between text and button, 16 for the button and
  // 7 below it.
  int height = 9 * n + 41;
  int x0 = (FLI_FRAME.width - width) / 2;
  int y0 = (FLI_FRAME.height - height) / 2;
  box_rect = {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x0 + width),
              static_cast<int16_t>(y0 + height)};
  // The largest box, 316 x 194, takes 61,304 bytes, so the product fits the 16-bit size; a higher
  // BOX_MAX limit could overflow it.
  box_save = static_cast<uint8_t*>(arena_alloc16(static_cast<uint16_t>(width * height)));
  if (!box_save) return 0;
  blit(width, height, x0, y0, screen_raster.pixels, FLI_FRAME.width, 0, 0, box_save, width);
  return 1;
}

void close_box() {
  if (!box_save) return;
  int width = box_rect.x1 - box_rect.x0, height = box_rect.y1 - box_rect.y0;
  blit(width, height, 0, 0, box_save, width, box_rect.x0, box_rect.y0, screen_raster.pixels, FLI_FRAME.width);
  arena_free(box_save);
  box_save = nullptr;
}

int draw_box(const char* const* lines) {
  pick_ui_colours_for_screen();
  if (!open_box(lines)) return 0;
  const int x0 = box_rect.x0, y0 = box_rect.y0;
  const int width = box_rect.x1 - x0, height = box_rect.y1 - y0;
  fill_rect(x0 + 1, y0 + 1, width - 1, height - 1, ui_colours[2]);
  // Must follow the fill, which also covers the frame's right column and bottom row.
  frame_rect(ui_colours[1], x0, y0, box_rect.x1, box_rect.y1);
  int n = line_count(lines);
  for (int i = 0; i < n; ++i) {
    char buffer[BOX_MAX_CHARACTERS + 1];
    draw_text(shown_text(lines[i], buffer), x0 + 8, y0 + 8 + 9 * i, ui_colours[0], blit_bits_transparent, 0);
  }
  // y0 is at least 3, so a drawn box never returns the 0 that means failure.
  return y0 + 8 + 9 * n;
}

int draw_one_button_box(const char* const* lines, const char* label) {
  int b = draw_box(lines);
  if (b == 0) return 0;
  const int t = b + 10;
  const int width = box_rect.x1 - box_rect.x0;
  // Equals (width - 60) / 2: in a box 136 wide the button starts 38 pixels in and leaves 38 after
  // it.
  const int bx = box_rect.x0 + 8 + (width - 76) / 2;
  button_outline(bx, t, CONTINUE_WIDTH, BUTTON_HEIGHT, ui_colours[1]);
  draw_text(label, bx + floor_div(CONTINUE_WIDTH - 6 * label_length(label), 2), t + 4, ui_colours[0],
            blit_bits_transparent, 0);
  return 1;
}

int draw_two_button_box(const char* const* lines, const char* yes_label, const char* no_label) {
  int b = draw_box(lines);
  if (b == 0) return 0;
  const int t = b + 10;
  const int x0 = box_rect.x0;
  const int width = box_rect.x1 - x0;
  const int lw = std::max({4, label_length(yes_label), label_length(no_label)}) + 2;
  const int bw = 6 * lw;
  // g is the width left beside the buttons, in 6-pixel cells, split into rough thirds before,
  // between and after them. For Yes and No in an 88-pixel box at x0 = 116, lw is 6 and g is 2:
  // yes_x goes from 122 to 120 and no_x from 158 to 160.
  const int g = width / 6 - 2 * lw;
  const int yes_x = snap_to_8(((g + 1) / 3) * 6 + x0);
  const int no_x = snap_to_8(((2 * g) / 3 + lw) * 6 + x0);
  yes_rect = {static_cast<int16_t>(yes_x), static_cast<int16_t>(t), static_cast<int16_t>(yes_x + bw),
              static_cast<int16_t>(t + BUTTON_HEIGHT)};
  no_rect = {static_cast<int16_t>(no_x), static_cast<int16_t>(t), static_cast<int16_t>(no_x + bw),
             static_cast<int16_t>(t + BUTTON_HEIGHT)};
  button_outline(yes_x, t, bw, BUTTON_HEIGHT, ui_colours[1]);
  draw_text(yes_label, yes_x + ((lw - label_length(yes_label)) * 6) / 2, t + 4, ui_colours[0],
            blit_bits_transparent, 0);
  button_outline(no_x, t, bw, BUTTON_HEIGHT, ui_colours[1]);
  draw_text(no_label, no_x + ((lw - label_length(no_label)) * 6) / 2, t + 4, ui_colours[0],
            blit_bits_transparent, 0);
  return 1;
}

int wait_yes_no() {
  // Other keys, and left clicks beside the buttons, go round the loop again.
  for (;;) {
    wait_click_or_key();
    // The run is ending, or no answer can come: that is not a yes.
    if (signal_received() || !input_can_come()) return 0;
    if (input_left_click()) {
      if (point_in_rect(yes_rect)) return 1;
      if (point_in_rect(no_rect)) return 0;
    }
    if (input_right_click()) return 0;
    if (input_state.key_ready) {
      int c = input_state.key_code & 0xFF;
      if (c == 'n' || c == 'N') return 0;
      if (c == 'y' || c == 'Y') return 1;
    }
  }
}

int screen_continue_box(const char* const* lines) {
  if (!draw_one_button_box(lines, "Continue")) return -1;
  wait_click_or_key();
  // The wait has already taken its cursor off the screen. Closing the box first would let
  // cursor_restore put pixels of the box back over the restored picture.
  close_box();
  wait_left_release();
  return 1;
}

int screen_yes_no_box(const char* const* lines) {
  if (!draw_two_button_box(lines, "Yes", "No")) return -1;
  int answer = wait_yes_no();
  close_box();
  wait_left_release();
  return answer;
}
