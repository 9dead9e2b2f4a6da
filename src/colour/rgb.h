// Colours inside the program: three 6-bit components (0 to 63, the VGA
// palette scale), and palettes of 256 of them.
#pragma once
#include <array>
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

// Colours of three 8-bit components (0 to 255): what pictures hold, and
// what an 8-bit palette stores.
struct Rgb8 {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
static_assert(sizeof(Rgb8) == 3);

using Palette8 = std::array<Rgb8, PALETTE_ENTRIES>;
