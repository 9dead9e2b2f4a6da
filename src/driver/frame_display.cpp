/*
 * Draws a frame's progress, palettes and pictures on the graphics screen. Palettes go through the
 * shared working_palette, which is filled before it is uploaded or searched for interface colours.
 * Rasters are tiled, or scaled to the screen when they have the size set by fit_frames_of.
 */
#include "driver/frame_display.h"

#include <algorithm>
#include <cstring>

#include "display/text.h"
#include "display/transfer.h"
#include "display/video.h"
#include "ui/messages.h"

void FrameDisplay::frame_status() { draw_frame_status(shown_, total_, colour_pass_); }

void FrameDisplay::progress_line(int row, const char* text) { draw_progress_line(row, text); }

void FrameDisplay::show_tiled(const Raster& raster) {
  if (fitted_.width > 0 && raster.width == fitted_.width && raster.height == fitted_.height) {
    show_fitted(raster);
    return;
  }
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

// Nearest-pixel scaling by the larger factor that keeps the whole raster
// on the screen, the raster centred.
void FrameDisplay::show_fitted(const Raster& raster) {
  if (graphics_on != 1 || raster.width < 1 || raster.height < 1) return;
  const int64_t screen_w = screen_raster.width, screen_h = screen_raster.height;
  int64_t w = screen_w, h = screen_w * raster.height / raster.width;
  // On a 320x200 screen a 640x480 raster at full width would be 240 rows high, so the height is
  // held at 200 and the width becomes 266, with 27 black columns on either side.
  if (h > screen_h) {
    h = screen_h;
    w = screen_h * raster.width / raster.height;
  }
  // A very narrow or flat raster can round down to 0, which would draw nothing and divide by zero
  // below.
  w = std::max<int64_t>(w, 1);
  h = std::max<int64_t>(h, 1);
  const int64_t left = (screen_w - w) / 2, top = (screen_h - h) / 2;
  const auto black = static_cast<uint8_t>(ui_colours[0]);
  for (int64_t y = 0; y < screen_h; ++y) {
    uint8_t* row = screen_raster.pixels + y * screen_raster.bytes_per_row;
    if (y < top || y >= top + h) {
      std::memset(row, black, static_cast<size_t>(screen_w));
      continue;
    }
    const uint8_t* source = raster.pixels + (y - top) * raster.height / h * raster.bytes_per_row;
    std::memset(row, black, static_cast<size_t>(left));
    for (int64_t x = 0; x < w; ++x) row[left + x] = source[x * raster.width / w];
    std::memset(row + left + w, black, static_cast<size_t>(screen_w - left - w));
  }
}
