#include "display/transfer.h"

#include <cstddef>
#include <cstring>

#include "display/video.h"

int clip_to_screen(int& w, int& h, int& sx, int& sy, int& dx, int& dy) {
  if (w <= 0 || dx >= FLI_FRAME.width) return 0;
  if (dx + w >= FLI_FRAME.width) w = FLI_FRAME.width - dx;
  if (dx < 0) {
    w += dx;
    if (w <= 0) return 0;
    sx -= dx;
    dx = 0;
  }
  if (h <= 0 || dy >= FLI_FRAME.height) return 0;
  if (dy + h >= FLI_FRAME.height) h = FLI_FRAME.height - dy;
  if (dy < 0) {
    h += dy;
    if (h <= 0) return 0;
    sy -= dy;
    dy = 0;
  }
  return 1;
}

void blit(int w, int h, int sx, int sy, const uint8_t* source, int source_row, int dx, int dy,
          uint8_t* destination, int destination_row) {
  if (!clip_to_screen(w, h, sx, sy, dx, dy)) return;
  for (int r = 0; r < h; ++r) {
    std::memmove(destination + static_cast<std::ptrdiff_t>(dy + r) * destination_row + dx,
                 source + static_cast<std::ptrdiff_t>(sy + r) * source_row + sx, static_cast<size_t>(w));
  }
}

void raster_show(const Raster* raster) {
  if (graphics_on != 1 || !raster) return;
  blit(raster->width, raster->height, 0, 0, raster->pixels, raster->bytes_per_row, raster->x, raster->y,
       screen_raster.pixels, screen_raster.bytes_per_row);
}

void raster_tile(Raster* raster) {
  if (graphics_on != 1 || !raster || raster->width < 1 || raster->height < 1) return;
  const int16_t saved_x = raster->x;
  const int16_t saved_y = raster->y;
  // The first copy that reaches the screen, counted in whole steps from the
  // raster's own position: copies further left or up would draw nothing, and
  // stepping through them one by one from a far-off origin takes a billion
  // steps for a one-pixel picture.
  int start_x = saved_x % raster->width;
  if (start_x > 0) start_x -= raster->width;
  int start_y = saved_y % raster->height;
  if (start_y > 0) start_y -= raster->height;
  for (int tx = start_x; tx < FLI_FRAME.width; tx += raster->width) {
    for (int ty = start_y; ty < FLI_FRAME.height; ty += raster->height) {
      raster->x = static_cast<int16_t>(tx);
      raster->y = static_cast<int16_t>(ty);
      raster_show(raster);
    }
  }
  raster->x = saved_x;
  raster->y = saved_y;
}
