// What the picture stages put on the graphics screen: their progress lines
// and the picture being worked on, tiled. Both do nothing unless the
// graphics display is on, so the stages call them without testing.
#pragma once
#include <cstdint>
#include "memory/raster.h"

// A progress line at column 0 of the given pixel row, in the interface's
// black on mid grey.
void show_progress_line(int16_t row, const char* text);

// The raster repeated over the whole screen, one copy at its own (x, y).
void show_tiled(Raster* raster);
