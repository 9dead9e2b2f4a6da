#include "driver/frame_display.h"

#include <cstring>

#include "display/text.h"
#include "display/transfer.h"
#include "display/video.h"
#include "ui/messages.h"

void FrameDisplay::frame_status() { draw_frame_status(shown_, total_, colour_pass_); }

void FrameDisplay::progress_line(int row, const char* text) { draw_progress_line(row, text); }

void FrameDisplay::show_tiled(const Raster& raster) {
  // Tiling moves the raster's position while it works; the stage's raster stays as it is.
  Raster copy = raster;
  raster_tile(&copy);
}

void FrameDisplay::show_palette(const Rgb* palette) {
  std::memcpy(working_palette, palette, sizeof(Palette));
  upload_palette();
}

void FrameDisplay::pick_colours(const Rgb* palette) {
  std::memcpy(working_palette, palette, sizeof(Palette));
  pick_ui_colours();
}
