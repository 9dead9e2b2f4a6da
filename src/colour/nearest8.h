// Fitting pixels of 8-bit components to a palette of 8-bit entries: the
// nearest entry by squared distance, ties to the lowest index, reserved
// entries never chosen; optionally with the error diffused within the frame.
// A palette on the 6-bit scale is widened first (widen_palette), so that a
// pixel is compared with the colour a player shows for each entry.
#pragma once
#include <cstdint>

#include "colour/palette_rules.h"
#include "colour/rgb.h"

// A 6-bit component as 8 bits, as the players and decoders show it: the top
// bits repeat below (63 is 255).
constexpr uint8_t widen_component(uint8_t six) { return static_cast<uint8_t>(six << 2 | six >> 4); }
void widen_palette(const Rgb* six_bit, Rgb8* eight_bit);   // all 256 entries

inline int32_t distance8(const Rgb8& a, int r, int g, int b) {
  const int dr = a.red - r, dg = a.green - g, db = a.blue - b;
  return dr * dr + dg * dg + db * db;
}

// The entries that may be chosen, sorted along the component in which they
// spread most: a search walks out from the pixel's place on that axis and
// stops where the axis alone is farther than the best entry so far. Exact:
// the same answer as comparing every entry.
struct NearestSearch8 {
  int count = 0;
  int axis = 0;                         // 0 red, 1 green, 2 blue
  uint8_t start[256] = {};              // the first sorted entry at or above each axis value
  uint8_t key[PALETTE_ENTRIES] = {};    // sorted: the axis value
  uint8_t index[PALETTE_ENTRIES] = {};  // sorted: the palette entry
  Rgb8 colour[PALETTE_ENTRIES] = {};    // sorted: its colour
};

// usable[i] false leaves entry i out; null: every entry. Entries that repeat
// an earlier one are left out too: the earlier one wins every tie. With no
// entry usable the search answers 0.
void open_nearest8(NearestSearch8* search, const Rgb8* palette, const bool* usable = nullptr);
uint8_t nearest8(const NearestSearch8& search, int red, int green, int blue);

// The frame's planes (red, green, blue, and alpha with `alpha` set; width x
// height bytes each, rows in order) fitted into indexes (rows `stride`
// apart). With rules, reserved entries are never chosen and pixels whose
// alpha is below half become the transparent entry (when alpha is given).
// dither: the error of each pixel is spread over its neighbours (see the
// kernel in nearest8.cpp), within the frame only.
struct Fit8Input {
  const uint8_t* red = nullptr;
  const uint8_t* green = nullptr;
  const uint8_t* blue = nullptr;
  const uint8_t* alpha = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
void fit_planes8(const Fit8Input& input, const Rgb8* palette, const PaletteRules* rules, bool dither,
                 uint8_t* indexes, int32_t stride);
