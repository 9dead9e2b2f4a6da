#include "colour/weighted_histogram.h"

#include <algorithm>
#include <new>

#include "colour/nearest8.h"
#include "colour/palette_rules.h"

namespace {

constexpr int CELL_BITS = 6;
constexpr size_t CELLS = size_t{1} << (3 * CELL_BITS);

// A component as its 6-bit level and its place among the values of that
// level (at most five), and back.
struct LevelTables {
  uint8_t level[256];
  uint8_t offset[256];
  uint8_t first[64];   // the lowest value of each level
  LevelTables() {
    // Counting down leaves the lowest value of each level as the last one written to first[]. The
    // offsets need a second loop because that value is known only once the level has been passed.
    for (int v = 255; v >= 0; --v) {
      level[v] = static_cast<uint8_t>(grid_level(static_cast<uint8_t>(v)));
      first[level[v]] = static_cast<uint8_t>(v);
    }
    for (int v = 0; v < 256; ++v) offset[v] = static_cast<uint8_t>(v - first[level[v]]);
  }
};
const LevelTables& levels() {
  static const LevelTables tables;
  return tables;
}

constexpr int OFFSET_BITS = 3;
constexpr int KEY_BITS = 3 * (CELL_BITS + OFFSET_BITS);
constexpr int DIGIT_BITS = KEY_BITS / 3;

// A colour's key: its cell (the 6-bit level of each component) above its
// place in the cell. Sorted by it, the colours of a cell are neighbours.
uint32_t cell_key(const LevelTables& t, uint32_t r, uint32_t g, uint32_t b) {
  // Levels 2, 1, 0 with offsets 3, 0, 1 give 4227265; shifted right by 9 that is 8256, the same
  // index cell_of computes.
  return uint32_t{t.level[r]} << 21 | uint32_t{t.level[g]} << 15 | uint32_t{t.level[b]} << 9 |
         uint32_t{t.offset[r]} << 6 | uint32_t{t.offset[g]} << 3 | t.offset[b];
}
Rgb8 key_colour(const LevelTables& t, uint32_t key) {
  return {static_cast<uint8_t>(t.first[key >> 21] + (key >> 6 & 7)),
          static_cast<uint8_t>(t.first[key >> 15 & 63] + (key >> 3 & 7)),
          static_cast<uint8_t>(t.first[key >> 9 & 63] + (key & 7))};
}

// Sorted a digit at a time, lowest first: three counting passes over the
// frame instead of a comparison sort. from: the lowest bit that counts
// (the keys come out in order of key >> from, in any order below it).
void radix_sort(ArenaVector<uint32_t>* keys, int from) {
  ArenaVector<uint32_t> other(keys->size());
  constexpr uint32_t mask = (1u << DIGIT_BITS) - 1;
  for (int shift = from; shift < KEY_BITS; shift += DIGIT_BITS) {
    uint32_t count[(1u << DIGIT_BITS) + 1] = {};
    for (uint32_t k : *keys) ++count[((k >> shift) & mask) + 1];
    for (uint32_t v = 1; v <= (1u << DIGIT_BITS); ++v) count[v] += count[v - 1];
    for (uint32_t k : *keys) other[count[(k >> shift) & mask]++] = k;
    keys->swap(other);
  }
}

// A frame's colour in half values: the way its mean leans as half a value,
// so that the animation's cell lies on a half only where its frames' do.
uint64_t halves_of(uint8_t value, int8_t lean) { return static_cast<uint64_t>(2 * int{value} + lean); }

// The colour of sums over `divisor` values, rounded, with its lean; it
// stands for `count` pixels.
WeightedColour mean_colour(const uint64_t* sum, uint64_t divisor, uint64_t count) {
  WeightedColour w;
  w.count = count;
  w.colour = {rounded_mean(sum[0], divisor, &w.lean[0]), rounded_mean(sum[1], divisor, &w.lean[1]),
              rounded_mean(sum[2], divisor, &w.lean[2])};
  return w;
}

size_t cell_of(const Rgb8& c) {
  const LevelTables& t = levels();
  return size_t{t.level[c.red]} << 12 | size_t{t.level[c.green]} << 6 | t.level[c.blue];
}

}  // namespace

void frame_colours(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha, int32_t n,
                   bool six_bit, bool cells, ColourList* colours) {
  const LevelTables& tables = levels();
  ArenaVector<uint32_t> keys(static_cast<size_t>(std::max(n, 0)));
  size_t kept = 0;
  if (!alpha && !six_bit) {
    for (int32_t p = 0; p < n; ++p) keys[kept++] = cell_key(tables, red[p], green[p], blue[p]);
  } else {
    for (int32_t p = 0; p < n; ++p) {
      if (alpha && alpha[p] < ALPHA_OPAQUE_FROM) continue;
      uint32_t r = red[p], g = green[p], b = blue[p];
      if (six_bit) {
        r = widen_component(static_cast<uint8_t>(r & 63));
        g = widen_component(static_cast<uint8_t>(g & 63));
        b = widen_component(static_cast<uint8_t>(b & 63));
      }
      keys[kept++] = cell_key(tables, r, g, b);
    }
  }
  keys.resize(kept);
  const uint32_t group_shift = cells ? 3 * OFFSET_BITS : 0;
  // A cell's colours are summed in any order: only the cells are sorted.
  radix_sort(&keys, static_cast<int>(group_shift));
  colours->clear();
  for (size_t i = 0; i < keys.size();) {
    uint64_t sum[3] = {0, 0, 0};
    size_t j = i;
    for (; j < keys.size() && keys[j] >> group_shift == keys[i] >> group_shift; ++j) {
      const Rgb8 c = key_colour(tables, keys[j]);
      sum[0] += c.red;
      sum[1] += c.green;
      sum[2] += c.blue;
    }
    const uint64_t count = j - i;
    colours->push_back(mean_colour(sum, count, count));
    i = j;
  }
}

namespace {

constexpr int COUNT_BITS = 40;
constexpr uint64_t COUNT_MASK = (uint64_t{1} << COUNT_BITS) - 1;

uint64_t packed_colour(const Rgb8& c) {
  return (uint64_t{c.red} << 16 | uint64_t{c.green} << 8 | c.blue) << COUNT_BITS;
}

}  // namespace

bool AnimationHistogram::open(bool exact) {
  exact_ = exact;
  try {
    cells_.assign(CELLS, Cell{});
    exact_colours_.clear();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void AnimationHistogram::add(const ColourList& colours) {
  for (const WeightedColour& w : colours) {
    Cell& c = cells_[cell_of(w.colour)];
    c.count += w.count;
    c.halves[0] += halves_of(w.colour.red, w.lean[0]) * w.count;
    c.halves[1] += halves_of(w.colour.green, w.lean[1]) * w.count;
    c.halves[2] += halves_of(w.colour.blue, w.lean[2]) * w.count;
  }
  if (!exact_) return;
  if (colours.size() > EXACT_COLOURS) {
    exact_ = false;
    ArenaVector<uint64_t>().swap(exact_colours_);
    return;
  }
  try {
    add_exact(colours);
  } catch (const std::bad_alloc&) {
    // No room to keep them as they are: the cells serve, as for a larger
    // animation.
    exact_ = false;
    ArenaVector<uint64_t>().swap(exact_colours_);
  }
}

void AnimationHistogram::add_exact(const ColourList& colours) {
  ArenaVector<uint64_t> frame;
  frame.reserve(colours.size());
  for (const WeightedColour& w : colours) frame.push_back(packed_colour(w.colour) | (w.count & COUNT_MASK));
  std::sort(frame.begin(), frame.end());
  ArenaVector<uint64_t> merged;
  merged.reserve(std::min(exact_colours_.size() + frame.size(), EXACT_COLOURS + 1));
  size_t i = 0, j = 0;
  while ((i < exact_colours_.size() || j < frame.size()) && merged.size() <= EXACT_COLOURS) {
    const uint64_t a = i < exact_colours_.size() ? exact_colours_[i] : UINT64_MAX;
    const uint64_t b = j < frame.size() ? frame[j] : UINT64_MAX;
    if ((a & ~COUNT_MASK) == (b & ~COUNT_MASK)) {
      merged.push_back(a + (b & COUNT_MASK));
      ++i;
      ++j;
    } else if (a < b) {
      merged.push_back(a);
      ++i;
    } else {
      merged.push_back(b);
      ++j;
    }
  }
  if (merged.size() > EXACT_COLOURS) {
    exact_ = false;   // too many to keep: the cells serve
    ArenaVector<uint64_t>().swap(exact_colours_);
    return;
  }
  exact_colours_.swap(merged);
}

void AnimationHistogram::colours(ColourList* out) const {
  out->clear();
  if (exact_) {
    for (uint64_t e : exact_colours_) {
      const auto rgb = static_cast<uint32_t>(e >> COUNT_BITS);
      const Rgb8 c{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
      out->push_back(WeightedColour(c, e & COUNT_MASK));
    }
    return;
  }
  for (const Cell& c : cells_) {
    if (c.count == 0) continue;
    out->push_back(mean_colour(c.halves, 2 * c.count, c.count));
  }
}
