// Colours inside the program: three 6-bit components (0 to 63, the VGA
// palette scale), and palettes of 256 of them.
#pragma once
#include <cstdint>

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
static_assert(sizeof(Rgb) == 3);

constexpr int PALETTE_ENTRIES = 256;
constexpr int PALETTE_BYTES = 768;
using Palette = Rgb[PALETTE_ENTRIES];
