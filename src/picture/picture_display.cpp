// DISPLAY HOOKS: the two places where the picture stages reach the screen.
// They stay no-ops until the text and screen-transfer routines exist; the
// display code wires them here, and nothing else in the picture stages needs
// to change:
//   show_progress_line -> draw_text(text, 0, row, ui_colours[0], blit_bits, ui_colours[2])
//   show_tiled         -> raster_tile(raster)
#include "picture/picture_display.h"

#include "display/video.h"

void show_progress_line(int16_t row, const char* text) {
  if (!graphics_on) return;
  (void)row;
  (void)text;
}

void show_tiled(Raster* raster) {
  if (!graphics_on || raster == nullptr) return;
}
