// Putting rasters and rectangles on the 320 x 200 screen, clipped.
#pragma once
#include <cstdint>
#include "memory/raster.h"

// Clips a w x h copy from (sx, sy) to (dx, dy) against a 320 x 200
// destination: 0 when nothing is left to draw, else 1 with the six values
// adjusted (a part cut off at the left or top moves the source start by as
// much). The source's own bounds are the caller's business.
int clip_to_screen(int& w, int& h, int& sx, int& sy, int& dx, int& dy);

void blit(int w, int h, int sx, int sy, const uint8_t* source, int source_row, int dx, int dy,
          uint8_t* destination, int destination_row);

void raster_show(const Raster* raster);   // at its (x, y), clipped
void raster_tile(Raster* raster);         // repeated over the whole screen, one copy at its (x, y)
