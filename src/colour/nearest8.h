// Fitting pixels of 8-bit components to a palette of 8-bit entries: the
// nearest entry by squared distance, ties to the lowest index, reserved
// entries never chosen; optionally with the error diffused within the frame.
// A palette on the 6-bit scale is widened first (widen_palette), so that a
// pixel is compared with the colour a player shows for each entry.
#pragma once
#include <cstdint>
#include <optional>

#include "colour/palette_grid.h"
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

// The entries that may be chosen, sorted along the axis in which they
// spread most (a component, or the sum of the three, which follows the
// brightness that photographs spread along): a search walks out from the
// pixel's place on that axis and stops where the axis alone is farther
// than the best entry so far. Exact: the same answer as comparing every
// entry.
constexpr int NEAREST_AXIS_VALUES = 766;   // the sum runs 0 to 765
struct NearestSearch8 {
  int count = 0;
  int axis = 0;                         // 0 red, 1 green, 2 blue, 3 their sum
  uint8_t start[NEAREST_AXIS_VALUES] = {};   // the first sorted entry at or above each axis value
  int16_t key[PALETTE_ENTRIES] = {};    // sorted: the axis value
  uint8_t index[PALETTE_ENTRIES] = {};  // sorted: the palette entry
  Rgb8 colour[PALETTE_ENTRIES] = {};    // sorted: its colour
  Rgb8 entry[PALETTE_ENTRIES] = {};     // by entry: the palette
  bool searched[PALETTE_ENTRIES] = {};  // by entry: one of the sorted ones
  // By entry: the squared distance to the nearest other searched entry. A
  // colour nearer to an entry than half that is nearer to it than to any
  // other: a hint that close is the answer without a walk.
  int32_t alone[PALETTE_ENTRIES] = {};
  // Where the processor compares eight entries at once (AVX2), the entries
  // within reach along the axis are compared so, without the walk's
  // branches: the sorted entries as (red, green) and (blue, 0) pairs of 16
  // bits and their entry numbers, with room for a last group of eight
  // past them. open_nearest8 sets vector_compare when it can be used; the
  // answers are the same either way.
  bool vector_compare = false;
  uint16_t first_at[NEAREST_AXIS_VALUES + 1] = {};   // the first sorted entry at or above each value; count past them
  alignas(32) int16_t red_green[2 * (PALETTE_ENTRIES + 8)] = {};
  alignas(32) int16_t blue_zero[2 * (PALETTE_ENTRIES + 8)] = {};
  alignas(32) int32_t sorted_index[PALETTE_ENTRIES + 8] = {};
};

// usable[i] false leaves entry i out; null: every entry. Entries that repeat
// an earlier one are left out too: the earlier one wins every tie. With no
// entry usable the search answers 0.
void open_nearest8(NearestSearch8* search, const Rgb8* palette, const bool* usable = nullptr);
// hint: an entry likely to be near (the answer for the pixel before), or
// -1; a good one lets the walk stop sooner. The answer is the same.
uint8_t nearest8(const NearestSearch8& search, int red, int green, int blue, int hint = -1);

// The frame's planes (red, green, blue, and alpha with `alpha` set; width x
// height bytes each, rows in order) fitted into indexes (rows `stride`
// apart). With rules, reserved entries are never chosen and pixels whose
// alpha is below half become the transparent entry (when alpha is given).
// dither: the error of each pixel is spread over its neighbours (see the
// kernel in nearest8.cpp), within the frame only. settled_grid, for a
// palette chosen on that grid: a pixel whose entry shows its own colour as
// nearly as any entry on the grid could passes no error on. The grid's own
// rounding keeps its sign over a flat colour, and carried on it builds up
// until some pixel flips to another entry: a picture of entries alone then
// comes through dithered as it is without. Without it (a palette the user
// gave) every pixel passes its error on.
struct Fit8Input {
  const uint8_t* red = nullptr;
  const uint8_t* green = nullptr;
  const uint8_t* blue = nullptr;
  const uint8_t* alpha = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
// What the quality mode's dither is told besides (null: neither).
// weighted: the error each pixel passes on is weighted by how smooth the
// source is around it (the dither map): whole over a smooth gradient, where
// a palette bands, none across an edge or over grain, which hide the steps
// and which a dither only roughens; and none where the entry lies within a
// level of the pixel's own colour in every component. held (width x height,
// the planes' order): where held_mask is set, the pixel takes that entry
// whatever the error it is given, and passes its own error on as any pixel:
// a still area keeps the pattern it had in the frame before.
struct DitherGuide {
  bool weighted = false;
  const uint8_t* held = nullptr;
  const uint8_t* held_mask = nullptr;
};
void fit_planes8(const Fit8Input& input, const Rgb8* palette, const PaletteRules* rules, bool dither,
                 uint8_t* indexes, int32_t stride, std::optional<PaletteGrid> settled_grid = std::nullopt,
                 const DitherGuide* guide = nullptr);
