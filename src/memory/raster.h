// The program's in-memory 8-bit picture: palette indices with a screen
// position, a row length and its own 768-byte palette, all from the arena.
#pragma once
#include <cstdint>

struct Raster {
  int16_t x;
  int16_t y;
  int16_t width;
  int16_t height;
  uint16_t bytes_per_row;
  uint8_t* pixels;
  uint8_t* palette;
};

Raster* raster_create(int16_t width, int16_t height, int16_t x, int16_t y);
void raster_free(Raster* raster);
