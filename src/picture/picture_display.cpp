// The two places where the picture stages reach the screen: their progress
// lines and the picture shown tiled while it is read and converted.
#include "picture/picture_display.h"

#include "display/text.h"
#include "display/transfer.h"
#include "display/video.h"

void show_progress_line(int16_t row, const char* text) {
  if (!graphics_on) return;
  draw_progress_line(row, text);
}

void show_tiled(Raster* raster) {
  if (!graphics_on || raster == nullptr) return;
  raster_tile(raster);
}
