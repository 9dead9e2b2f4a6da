// Colour comparisons. Squared, unweighted distance; the nearest entry is the
// first one with the smallest distance (strictly smaller replaces).
//
// Components are 0 to 63, so every distance is at most 3 * 63^2 = 11,907.
// Bytes above 63 can only come from an unchecked palette file; they are
// compared with their true squared distance (the 16-bit result saturates),
// so such a palette still matches sensibly instead of wrapping around.
#include "colour/colour_match.h"

#include <algorithm>

#include "colour/colour_internal.h"

namespace {

inline int square_distance(const Rgb& a, const Rgb& b) {
  int dr = int(a.red) - int(b.red);
  int dg = int(a.green) - int(b.green);
  int db = int(a.blue) - int(b.blue);
  return dr * dr + dg * dg + db * db;
}
}  // namespace

int16_t colour_distance(const Rgb& a, const Rgb& b) {
  return int16_t(std::min(square_distance(a, b), 32767));
}

uint8_t closest_colour_plain(const Rgb& colour, const Rgb* palette, int n) {
  // The first entry is always the first candidate: every in-range distance
  // is below the starting 32000, and out-of-range ones must not lose to it.
  int best = square_distance(palette[0], colour);
  int index = 0;
  for (int i = 1; i < n; ++i) {
    int d = square_distance(palette[i], colour);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return uint8_t(index);
}

uint8_t closest_colour(const Rgb& colour, const Rgb* palette, int n) {
  if (n <= 0) return 0;
  if (n > PALETTE_ENTRIES) n = PALETTE_ENTRIES;
  // The vector forms pay for turning the palette into planes only when there
  // are enough entries to search; callers with a fixed palette keep planes.
  if (n < 32) return closest_colour_plain(colour, palette, n);
  PalettePlanes planes;
  planes_from_palette(&planes, palette, n);
  return closest_in_planes(&planes, colour, n);
}
