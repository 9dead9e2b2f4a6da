#include "colour/palette_matching.h"

#include <cstring>

namespace {

int distance(const Rgb& a, const Rgb& b) {
  const int dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

void match_to_previous(const Rgb* previous, const PaletteRules* rules, Rgb* palette, uint8_t* pixels, int32_t width,
                       int32_t height, int32_t stride) {
  bool used[PALETTE_ENTRIES] = {};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<int64_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) used[row[x]] = true;
  }
  bool fixed[PALETTE_ENTRIES];
  for (int i = 0; i < PALETTE_ENTRIES; ++i) fixed[i] = rules && rules->reserved[i];
  uint8_t map[PALETTE_ENTRIES];
  bool mapped[PALETTE_ENTRIES] = {};
  bool taken[PALETTE_ENTRIES] = {};
  Rgb result[PALETTE_ENTRIES];
  std::memcpy(result, previous, PALETTE_BYTES);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    map[i] = static_cast<uint8_t>(i);
    if (fixed[i]) {
      mapped[i] = taken[i] = true;
      result[i] = palette[i];
    }
  }
  // A colour the palette before holds keeps its entry.
  for (int j = 0; j < PALETTE_ENTRIES; ++j) {
    if (!used[j] || mapped[j]) continue;
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      if (taken[i] || distance(previous[i], palette[j]) != 0) continue;
      map[j] = static_cast<uint8_t>(i);
      mapped[j] = taken[i] = true;
      break;
    }
  }
  // The rest go to the entries left, in order, with their own colours.
  int next = 0;
  for (int j = 0; j < PALETTE_ENTRIES; ++j) {
    if (!used[j] || mapped[j]) continue;
    while (next < PALETTE_ENTRIES && taken[next]) ++next;
    if (next == PALETTE_ENTRIES) break;   // cannot be: used entries are free ones
    map[j] = static_cast<uint8_t>(next);
    result[next] = palette[j];
    mapped[j] = taken[next] = true;
  }
  std::memcpy(palette, result, PALETTE_BYTES);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<int64_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) row[x] = map[row[x]];
  }
}
