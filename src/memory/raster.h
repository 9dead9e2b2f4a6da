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
  // An FLC frame whose entries were chosen with 8 bits: those 8-bit values
  // (768 bytes), which the 6-bit palette holds as value >> 2 for the
  // display and everything on the 6-bit scale; null when it has none.
  uint8_t* palette8 = nullptr;
};

Raster* raster_create(int16_t width, int16_t height, int16_t x, int16_t y);
void raster_free(Raster* raster);
// The 8-bit palette given to the frame (null: it has none).
void raster_set_palette8(Raster* raster, const uint8_t* palette8);
// Both palettes of one frame into another of the same kind.
void raster_copy_palette(Raster* to, const Raster* from);
