/*
 * Makes and releases rasters built from three arena blocks: the struct, the pixels, and 1,536
 * bytes for two palettes. palette8 is either null or points at the second half of that last block.
 */
#include "memory/raster.h"

#include <cstring>

#include "memory/arena.h"

Raster* raster_create(int16_t width, int16_t height, int16_t x, int16_t y) {
  auto* raster = static_cast<Raster*>(begmem(sizeof(Raster)));
  if (!raster) return nullptr;
  uint32_t pixel_bytes = static_cast<uint32_t>(static_cast<uint16_t>(width)) *
                         static_cast<uint32_t>(static_cast<uint16_t>(height));
  raster->pixels = static_cast<uint8_t*>(Lbegmem(pixel_bytes));
  if (!raster->pixels) {
    // Each failure gives back what was taken before it, so a null return holds no memory.
    arena_free(raster);
    return nullptr;
  }
  // Both palettes in one block, so that giving a frame its 8-bit palette
  // cannot run out of memory.
  raster->palette = static_cast<uint8_t*>(begmem(2 * 768));
  if (!raster->palette) {
    arena_free(raster->pixels);
    arena_free(raster);
    return nullptr;
  }
  // The struct is raw arena memory: the default in its declaration has not run.
  raster->palette8 = nullptr;
  raster->width = width;
  raster->bytes_per_row = static_cast<uint16_t>(width);
  raster->height = height;
  raster->x = x;
  raster->y = y;
  return raster;
}

void raster_free(Raster* raster) {
  if (!raster) return;
  // palette8 lies inside this block and must not be freed by itself.
  arena_free_if_set(raster->palette);
  arena_free_if_set(raster->pixels);
  arena_free(raster);
}

void raster_set_palette8(Raster* raster, const uint8_t* palette8) {
  if (!palette8) {
    raster->palette8 = nullptr;
    return;
  }
  uint8_t* own = raster->palette + 768;
  // A raster handed its own 8-bit palette skips the copy, as memcpy forbids overlap.
  if (palette8 != own) std::memcpy(own, palette8, 768);
  raster->palette8 = own;
}

void raster_copy_palette(Raster* to, const Raster* from) {
  std::memcpy(to->palette, from->palette, 768);
  raster_set_palette8(to, from->palette8);
}
