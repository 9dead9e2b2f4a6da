#include "colour/weighted_histogram.h"

#include <algorithm>
#include <new>

#include "colour/nearest8.h"
#include "colour/palette_rules.h"

namespace {

constexpr int CELL_BITS = 6;
constexpr size_t CELLS = size_t{1} << (3 * CELL_BITS);

// Sorted by a byte at a time, lowest first: three counting passes over the
// frame instead of a comparison sort.
void radix_sort(ArenaVector<uint32_t>* keys) {
  ArenaVector<uint32_t> other(keys->size());
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t count[257] = {};
    for (uint32_t k : *keys) ++count[((k >> shift) & 255) + 1];
    for (int v = 1; v < 257; ++v) count[v] += count[v - 1];
    for (uint32_t k : *keys) other[count[(k >> shift) & 255]++] = k;
    keys->swap(other);
  }
}

}  // namespace

// A colour's key with its 6-bit cell above the two low bits of each
// component: sorted by it, the colours of a cell are neighbours.
uint32_t cell_key(uint32_t r, uint32_t g, uint32_t b) {
  return (r >> 2) << 18 | (g >> 2) << 12 | (b >> 2) << 6 | (r & 3) << 4 | (g & 3) << 2 | (b & 3);
}

void frame_colours(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha, int32_t n,
                   bool six_bit, bool cells, ColourList* colours) {
  ArenaVector<uint32_t> keys;
  keys.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int32_t p = 0; p < n; ++p) {
    if (alpha && alpha[p] < ALPHA_OPAQUE_FROM) continue;
    uint32_t r = red[p], g = green[p], b = blue[p];
    if (six_bit) {
      r = widen_component(static_cast<uint8_t>(r & 63));
      g = widen_component(static_cast<uint8_t>(g & 63));
      b = widen_component(static_cast<uint8_t>(b & 63));
    }
    keys.push_back(cell_key(r, g, b));
  }
  radix_sort(&keys);
  colours->clear();
  const uint32_t group_shift = cells ? 6 : 0;
  for (size_t i = 0; i < keys.size();) {
    uint64_t sum[3] = {0, 0, 0};
    size_t j = i;
    for (; j < keys.size() && keys[j] >> group_shift == keys[i] >> group_shift; ++j) {
      const uint32_t k = keys[j];
      sum[0] += (k >> 18) << 2 | (k >> 4 & 3);
      sum[1] += (k >> 12 & 63) << 2 | (k >> 2 & 3);
      sum[2] += (k >> 6 & 63) << 2 | (k & 3);
    }
    const uint64_t count = j - i;
    auto mean = [&](int a) { return static_cast<uint8_t>((sum[a] + count / 2) / count); };
    colours->push_back({{mean(0), mean(1), mean(2)}, count});
    i = j;
  }
}

bool AnimationHistogram::open() {
  try {
    cells_.assign(CELLS, Cell{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void AnimationHistogram::add(const ColourList& colours) {
  for (const WeightedColour& w : colours) {
    const size_t cell = size_t{w.colour.red} >> 2 << 12 | size_t{w.colour.green} >> 2 << 6 | size_t{w.colour.blue} >> 2;
    Cell& c = cells_[cell];
    c.count += w.count;
    c.sum[0] += uint64_t{w.colour.red} * w.count;
    c.sum[1] += uint64_t{w.colour.green} * w.count;
    c.sum[2] += uint64_t{w.colour.blue} * w.count;
  }
}

void AnimationHistogram::colours(ColourList* out) const {
  out->clear();
  for (const Cell& c : cells_) {
    if (c.count == 0) continue;
    auto mean = [&](int a) { return static_cast<uint8_t>((c.sum[a] + c.count / 2) / c.count); };
    out->push_back({{mean(0), mean(1), mean(2)}, c.count});
  }
}
