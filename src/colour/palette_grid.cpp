#include "colour/palette_grid.h"

#include <algorithm>
#include <cstdlib>

#include "colour/nearest8.h"

namespace {

// The 6-bit level whose shown value is nearest to sum / count, compared
// exactly: |shown x count - sum|.
int nearest_level(uint64_t sum, uint64_t count, int64_t lean) {
  const auto s = static_cast<int64_t>(std::min(sum, uint64_t{255} * count));
  const auto n = static_cast<int64_t>(count);
  const auto guess = static_cast<int>((s * 126 + 255 * n) / (255 * 2 * n));
  int best = -1;
  int64_t best_gap = 0;
  for (int v = std::max(0, guess - 1); v <= std::min(63, guess + 1); ++v) {
    const int64_t gap = std::abs(int64_t{widen_component(static_cast<uint8_t>(v))} * n - s);
    // Walked upwards: the upper level of a half takes it from the lower.
    const bool half_goes_up = lean > 0 || (lean == 0 && v % 2 == 0);
    if (best < 0 || gap < best_gap || (gap == best_gap && half_goes_up)) {
      best_gap = gap;
      best = v;
    }
  }
  return best;
}

}  // namespace

uint8_t grid_mean(PaletteGrid grid, uint64_t sum, uint64_t count, int64_t lean) {
  if (grid == PaletteGrid::eight_bit) {
    // In sixteenths first, as the quantizer has always rounded: an 8-bit
    // half is too small to darken anything.
    const uint64_t sixteenths = std::min<uint64_t>((sum * 16 + count / 2) / count, 255 * 16);
    return static_cast<uint8_t>((sixteenths + 8) / 16);
  }
  return widen_component(static_cast<uint8_t>(nearest_level(sum, count, lean)));
}

namespace {

// A single value on a grid depends only on the value and the sign of its
// lean: worked out once, since the quantizer puts every colour of every
// frame on the grid.
struct OnGridTables {
  uint8_t value[2][3][256];   // grid (six-bit, eight-bit), lean's sign + 1, value
  OnGridTables() {
    const PaletteGrid grids[2] = {PaletteGrid::six_bit, PaletteGrid::eight_bit};
    for (int g = 0; g < 2; ++g)
      for (int sign = -1; sign <= 1; ++sign)
        for (int v = 0; v < 256; ++v)
          value[g][sign + 1][v] = grid_mean(grids[g], static_cast<uint64_t>(v), 1, sign);
  }
};

uint8_t single_on_grid(PaletteGrid grid, uint8_t value, int8_t lean) {
  static const OnGridTables tables;
  const int sign = (lean > 0) - (lean < 0);
  return tables.value[grid == PaletteGrid::eight_bit ? 1 : 0][sign + 1][value];
}

}  // namespace

Rgb8 on_grid(PaletteGrid grid, Rgb8 colour, Lean lean) {
  return {single_on_grid(grid, colour.red, lean[0]), single_on_grid(grid, colour.green, lean[1]),
          single_on_grid(grid, colour.blue, lean[2])};
}

int grid_level(uint8_t value) { return nearest_level(value, 1, -1); }

uint8_t rounded_mean(uint64_t sum, uint64_t count, int8_t* lean) {
  const uint64_t mean = (sum + count / 2) / count;
  *lean = static_cast<int8_t>(sum > mean * count) - static_cast<int8_t>(sum < mean * count);
  return static_cast<uint8_t>(mean);
}

int grid_gap(PaletteGrid grid, uint8_t value) { return std::abs(grid_mean(grid, value, 1) - int{value}); }
