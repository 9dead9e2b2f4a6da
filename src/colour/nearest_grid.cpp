// The nearest-entry search for fitting misses, narrowed by a coarse grid.
// The cube is cut into 8 x 8 x 8 cells of 8 x 8 x 8 colours. For a cell, let
// B be the smallest, over all entries, of the farthest squared distance from
// the entry to any colour of the cell. Every colour of the cell has an entry
// within B, so its nearest entries (all of them, when several tie) lie
// within B of it, and so have a nearest distance to the cell of at most B.
// Those entries, kept in index order, are the cell's candidates: searching
// them with "strictly smaller wins" gives exactly the answer of a search
// over the whole palette, lowest index on ties included.
//
// A cell's candidates are worked out the first time a miss falls into it;
// a photograph touches only part of the cube.
#include <algorithm>
#include <cstring>

#include "colour/colour_internal.h"

namespace {

constexpr int CELL_SHIFT = 3;
constexpr uint16_t WHOLE_PALETTE = 0xFFFF;   // a cell left out of the full pool

inline int cell_of(const Rgb& c) {
  return ((c.red >> CELL_SHIFT) << 6) | ((c.green >> CELL_SHIFT) << 3) | (c.blue >> CELL_SHIFT);
}

}  // namespace

void near_grid_reset(NearGrid* grid, const PalettePlanes* planes) {
  std::memset(grid->built, 0, sizeof grid->built);
  grid->planes = planes;
  grid->used = 0;
}

static void build_cell(NearGrid* grid, int cell) {
  const PalettePlanes* p = grid->planes;
  int lo[3] = {(cell >> 6) << CELL_SHIFT, ((cell >> 3) & 7) << CELL_SHIFT, (cell & 7) << CELL_SHIFT};
  // Per axis: how far the entry lies outside the cell's span (0 inside) and
  // how far its farthest end is. Written without branches over the planes
  // so that the compiler can run it in vector lanes.
  int near[PALETTE_ENTRIES];
  int bound = 1 << 30;
  const int16_t* axis[3] = {p->red, p->green, p->blue};
  for (int i = 0; i < p->n; ++i) {
    int n = 0, f = 0;
    for (int k = 0; k < 3; ++k) {
      int v = axis[k][i], low = lo[k], high = lo[k] + 7;
      int outside = std::max(low - v, 0) + std::max(v - high, 0);
      int farthest = std::max(v - low, high - v);
      n += outside * outside;
      f += farthest * farthest;
    }
    near[i] = n;
    bound = std::min(bound, f);
  }
  uint8_t index[PALETTE_ENTRIES];
  int count = 0;
  for (int i = 0; i < p->n; ++i)
    if (near[i] <= bound) index[count++] = uint8_t(i);
  // Padding with copies of the first candidate never changes the answer:
  // a copy ties with its original and stands at a later position.
  int padded = (count + 15) & ~15;
  grid->built[cell] = 1;
  if (grid->used + uint32_t(padded) * 7 > NEAR_GRID_POOL) {
    grid->count[cell] = WHOLE_PALETTE;
    return;
  }
  auto* lanes = reinterpret_cast<int16_t*>(grid->pool + grid->used);
  for (int k = 0; k < padded; ++k) {
    int i = index[k < count ? k : 0];
    lanes[k] = p->red[i];
    lanes[padded + k] = p->green[i];
    lanes[2 * padded + k] = p->blue[i];
  }
  std::memcpy(lanes + 3 * padded, index, size_t(count));
  grid->start[cell] = grid->used;
  grid->count[cell] = uint16_t(count);
  grid->used += uint32_t(padded) * 7;
}

uint8_t near_grid_closest(NearGrid* grid, const Rgb& c) {
  int cell = cell_of(c);
  if (!grid->built[cell]) build_cell(grid, cell);
  if (grid->count[cell] == WHOLE_PALETTE) return closest_in_planes(grid->planes, c, grid->planes->n);
  int count = grid->count[cell], padded = (count + 15) & ~15;
  auto* lanes = reinterpret_cast<const int16_t*>(grid->pool + grid->start[cell]);
  const auto* index = reinterpret_cast<const uint8_t*>(lanes + 3 * padded);
  return index[closest_in_lanes(lanes, lanes + padded, lanes + 2 * padded, c, count)];
}
