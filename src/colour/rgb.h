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

// Colours of 8-bit components (0 to 255), as FLC animations and 8-bit
// palette files carry them.
struct Rgb8 {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  bool operator==(const Rgb8&) const = default;
};
static_assert(sizeof(Rgb8) == 3);
using Palette8 = Rgb8[PALETTE_ENTRIES];

// A 6-bit component at 8 bits, its top bits repeated below so that 63
// becomes 255 and 0 stays 0, as decoders widen 6-bit palettes.
constexpr uint8_t widen_component(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
inline void widen_palette(const Rgb* six, Rgb8* eight) {
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    eight[i] = {widen_component(six[i].red), widen_component(six[i].green), widen_component(six[i].blue)};
}
