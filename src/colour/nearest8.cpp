#include "colour/nearest8.h"

#include <algorithm>
#include <cstdlib>
#include "memory/arena_allocator.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZORVEX_VECTOR_NEAREST 1
#endif

void widen_palette(const Rgb* six_bit, Rgb8* eight_bit) {
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    eight_bit[i] = {widen_component(six_bit[i].red), widen_component(six_bit[i].green),
                    widen_component(six_bit[i].blue)};
}

namespace {

int component(const Rgb8& c, int axis) {
  switch (axis) {
    case 0: return c.red;
    case 1: return c.green;
    case 2: return c.blue;
    default: return c.red + c.green + c.blue;
  }
}

// The sum's steps are sqrt(3) times as long as the space's: a distance d
// along it bounds the squared distance by d^2 / 3.
int axis_scale(int axis) { return axis == 3 ? 3 : 1; }

uint32_t packed(const Rgb8& c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

#if ZORVEX_VECTOR_NEAREST
bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Eight squared distances at a time from the sorted entries begin to
// end, each with its entry number below it, so that the least key is the
// nearest entry and, among equals, the lowest. Up to seven entries past
// end are compared too, real ones or padding: a larger set holds the same
// nearest. Two chains of minima, so that each waits on the other's less.
__attribute__((target("avx2"))) uint8_t nearest_vector(const NearestSearch8& search, int red, int green,
                                                       int blue, int begin, int end) {
  const __m256i query_rg = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(green) << 16 | static_cast<uint32_t>(red)));
  const __m256i query_b = _mm256_set1_epi32(blue);
  __m256i least[2] = {_mm256_set1_epi32(INT32_MAX), _mm256_set1_epi32(INT32_MAX)};
  int chain = 0;
  for (int k = begin; k < end; k += 8, chain ^= 1) {
    const __m256i rg = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(search.red_green + 2 * k)), query_rg);
    const __m256i b0 = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(search.blue_zero + 2 * k)), query_b);
    const __m256i distance = _mm256_add_epi32(_mm256_madd_epi16(rg, rg), _mm256_madd_epi16(b0, b0));
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(search.sorted_index + k));
    least[chain] = _mm256_min_epi32(least[chain], _mm256_or_si256(_mm256_slli_epi32(distance, 8), index));
  }
  const __m256i both = _mm256_min_epi32(least[0], least[1]);
  __m128i half = _mm_min_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
  half = _mm_min_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
  half = _mm_min_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(half) & 0xFF);
}

// At least the square root of x (0 to 3 x 255^2 x 3), from a table: a
// root's latency would hold up every search. Small x to the unit, larger
// by steps of 256 (a root at most one longer than it need be).
constexpr int FINE_ROOTS = 256;
constexpr int COARSE_ROOTS = 3 * 255 * 255 * 3 / 256 + 2;
struct RootTables {
  uint8_t fine[FINE_ROOTS];
  uint16_t coarse[COARSE_ROOTS];
  RootTables() {
    // The least r with r * r >= v, for v ascending.
    int r = 0;
    for (int v = 0; v < FINE_ROOTS; ++v) {
      while (r * r < v) ++r;
      fine[v] = static_cast<uint8_t>(r);
    }
    for (int j = 0; j < COARSE_ROOTS; ++j) {
      while (r * r < (j + 1) * 256) ++r;
      coarse[j] = static_cast<uint16_t>(r);
    }
  }
};
const RootTables ROOTS;

int root_above(int x) { return x < FINE_ROOTS ? ROOTS.fine[x] : ROOTS.coarse[x >> 8]; }
#endif

// Far from every colour: its squared distance, (1024 + 255)^2 * 3, times
// 256 for the entry number below it, is still inside 31 bits.
constexpr int16_t NOWHERE = -1024;

void open_vector_compare(NearestSearch8* search) {
  for (int k = 0; k < PALETTE_ENTRIES + 8; ++k) {
    const bool real = k < search->count;
    const Rgb8& c = search->colour[real ? k : 0];
    search->red_green[2 * k] = real ? c.red : NOWHERE;
    search->red_green[2 * k + 1] = real ? c.green : NOWHERE;
    search->blue_zero[2 * k] = real ? c.blue : NOWHERE;
    search->blue_zero[2 * k + 1] = 0;
    search->sorted_index[k] = real ? search->index[k] : 0;
  }
  int k = 0;
  for (int v = 0; v <= NEAREST_AXIS_VALUES; ++v) {
    while (k < search->count && search->key[k] < v) ++k;
    search->first_at[v] = static_cast<uint16_t>(k);
  }
#if ZORVEX_VECTOR_NEAREST
  search->vector_compare = has_avx2();
#else
  search->vector_compare = false;
#endif
}

}  // namespace

void open_nearest8(NearestSearch8* search, const Rgb8* palette, const bool* usable) {
  // Repeats found by sorting colour << 8 | entry: the first of each run of
  // one colour is its lowest entry, the one that wins every tie.
  uint32_t keyed[PALETTE_ENTRIES];
  int usable_count = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    if (!usable || usable[i]) keyed[usable_count++] = packed(palette[i]) << 8 | static_cast<uint32_t>(i);
  std::sort(keyed, keyed + usable_count);
  bool kept[PALETTE_ENTRIES] = {};
  for (int n = 0; n < usable_count; ++n)
    if (n == 0 || keyed[n] >> 8 != keyed[n - 1] >> 8) kept[keyed[n] & 0xFF] = true;
  uint8_t order[PALETTE_ENTRIES];
  int count = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    if (kept[i]) order[count++] = static_cast<uint8_t>(i);
  // The axis of the largest spread, the sum's measured in the space's units.
  int axis = 0;
  double widest = -1;
  for (int a = 0; a < 4; ++a) {
    double sum = 0, squares = 0;
    for (int k = 0; k < count; ++k) {
      const double v = component(palette[order[k]], a);
      sum += v;
      squares += v * v;
    }
    const double spread = (squares - (count ? sum * sum / count : 0)) / (a == 3 ? 3 : 1);
    if (spread > widest) {
      widest = spread;
      axis = a;
    }
  }
  std::stable_sort(order, order + count, [&](uint8_t x, uint8_t y) {
    return component(palette[x], axis) < component(palette[y], axis);
  });
  search->count = count;
  search->axis = axis;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    search->entry[i] = palette[i];
    search->searched[i] = false;
  }
  for (int k = 0; k < count; ++k) search->searched[order[k]] = true;
  for (int k = 0; k < count; ++k) {
    search->index[k] = order[k];
    search->colour[k] = palette[order[k]];
    search->key[k] = static_cast<int16_t>(component(palette[order[k]], axis));
  }
  // Each entry's nearest other, walking out along the sorted axis as a
  // search does, until the axis alone is farther than the nearest so far.
  const int64_t scale = axis_scale(axis);
  for (int a = 0; a < count; ++a) {
    int32_t nearest = INT32_MAX;
    const Rgb8& c = search->colour[a];
    for (int b = a + 1; b < count; ++b) {
      const int64_t d = search->key[b] - search->key[a];
      if (d * d > nearest * scale) break;
      nearest = std::min(nearest, distance8(search->colour[b], c.red, c.green, c.blue));
    }
    for (int b = a - 1; b >= 0; --b) {
      const int64_t d = search->key[a] - search->key[b];
      if (d * d > nearest * scale) break;
      nearest = std::min(nearest, distance8(search->colour[b], c.red, c.green, c.blue));
    }
    search->alone[order[a]] = nearest;
  }
  int k = 0;
  for (int v = 0; v < NEAREST_AXIS_VALUES; ++v) {
    while (k < count && search->key[k] < v) ++k;
    // Past the last entry the walk starts from the last one.
    search->start[v] = static_cast<uint8_t>(std::min(k, std::max(count - 1, 0)));
  }
  open_vector_compare(search);
}

uint8_t nearest8(const NearestSearch8& search, int red, int green, int blue, int hint) {
  if (search.count == 0) return 0;
  const int axis = search.axis;
  const int value = component(Rgb8{static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)}, axis);
  int best = INT32_MAX;
  int best_index = PALETTE_ENTRIES;
  if (hint >= 0 && hint < PALETTE_ENTRIES && search.searched[hint]) {
    best = distance8(search.entry[hint], red, green, blue);
    best_index = hint;
    // d(x, other) >= d(hint, other) - d(x, hint) > d(x, hint): strictly
    // nearer than every other entry, so no tie to settle either.
    if (int64_t{best} * 4 < int64_t{search.alone[hint]}) return static_cast<uint8_t>(hint);
  }
#if ZORVEX_VECTOR_NEAREST
  if (search.vector_compare) {
    // Every entry that can be as near as the hint (or the entry where the
    // walk would start) lies within the root of that distance along the
    // axis.
    const int near = best_index != PALETTE_ENTRIES ? best : distance8(search.colour[search.start[value]], red, green, blue);
    // A reach a step long is a superset, which holds the same nearest.
    const int reach = root_above(near * axis_scale(axis));
    const int begin = search.first_at[std::max(0, value - reach)];
    const int end = search.first_at[std::min(NEAREST_AXIS_VALUES, value + reach + 1)];
    return nearest_vector(search, red, green, blue, begin, end);
  }
#endif
  auto consider = [&](int k) {
    const int d = distance8(search.colour[k], red, green, blue);
    if (d < best || (d == best && search.index[k] < best_index)) {
      best = d;
      best_index = search.index[k];
    }
  };
  const int start = search.start[value];
  if (best_index == PALETTE_ENTRIES) consider(start);
  // Up the axis, then down, each until the axis alone is farther than the
  // best: an entry at exactly the best can still tie with a lower index.
  const int scale = axis_scale(axis);
  for (int k = start; k < search.count; ++k) {
    const int d = search.key[k] - value;
    if (d * d > best * scale) break;
    consider(k);
  }
  for (int k = start - 1; k >= 0; --k) {
    const int d = value - search.key[k];
    if (d * d > best * scale) break;
    consider(k);
  }
  return static_cast<uint8_t>(best_index);
}

namespace {

// Colours seen in the frame and their entries, packed colour << 8 | entry;
// a slot holding all ones is empty (white that maps to 255 is looked up
// again, which costs only time).
constexpr int CACHE_BITS = 16;
constexpr uint32_t CACHE_EMPTY = 0xFFFFFFFFu;

class FitCache8 {
 public:
  explicit FitCache8(const NearestSearch8& search) : search_(search), slots_(size_t{1} << CACHE_BITS, CACHE_EMPTY) {}
  uint8_t find(int r, int g, int b, int hint = -1) {
    const uint32_t colour = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    uint32_t& slot = slots_[(colour * 2654435761u) >> (32 - CACHE_BITS)];
    if (slot != CACHE_EMPTY && slot >> 8 == colour) return static_cast<uint8_t>(slot);
    const uint8_t index = nearest8(search_, r, g, b, hint);
    slot = colour << 8 | index;
    return index;
  }

 private:
  const NearestSearch8& search_;
  ArenaVector<uint32_t> slots_;
};

// The diffusion: Floyd-Steinberg's weights (7 ahead, 3, 5, 1 on the next
// line, in sixteenths), the lines walked in alternate directions. Walked
// one way only its error drifts in one direction and draws diagonal worms
// over smooth areas; alternate lines cancel that drift. The error a pixel
// takes in is capped: where a colour lies outside what the palette can
// make, uncapped error grows along the line and bleeds into the colours
// beside it, a smear larger than the pattern.
constexpr int DITHER_CAP = 24;   // 8-bit units a pixel may be moved by its neighbours' error

struct ErrorRows {
  explicit ErrorRows(int32_t width)
      : current(static_cast<size_t>(width + 2) * 3, 0), next(static_cast<size_t>(width + 2) * 3, 0) {}
  // 256ths, (x + 1) * 3 + component: a sixteenth of the kernel times the
  // sixteenths of the dither map's weight, whole when unweighted.
  ArenaVector<int32_t> current;
  ArenaVector<int32_t> next;
};

// The dither map: the weight, in sixteenths, of the error a pixel passes
// on, from the largest step (summed over the components) between it and
// its four neighbours. Up to SMOOTH_STEP the area is smooth and dithers
// whole; from EDGE_STEP on it is an edge or grain and passes nothing; a
// straight line between. Measured on a pan over a photograph: steps of 6
// and 30 cost 0.4 dB more than these, for no band they took away.
constexpr int SMOOTH_STEP = 2;
constexpr int EDGE_STEP = 12;
constexpr int WHOLE_WEIGHT = 16;

int step_between(const Fit8Input& in, size_t p, size_t q) {
  return std::abs(in.red[p] - in.red[q]) + std::abs(in.green[p] - in.green[q]) + std::abs(in.blue[p] - in.blue[q]);
}

// Where the steps are this small (but not flat) the eye follows the
// gradient and sees any contour, and every error is passed on; above it
// the picture's own texture hides an entry a few levels off (CLOSE_LEVELS,
// each component) and a grid's own rounding, which pass nothing on.
// Measured on a still photograph: passing on every error cost the FLC 2.2
// dB against no dither, these nothing; quiet up to steps of 1 the FLI of
// a dusk sky kept its bands.
constexpr int QUIET_STEP = 2;
constexpr int CLOSE_LEVELS = 5;

int largest_step(const Fit8Input& in, int32_t x, int32_t y) {
  const size_t p = static_cast<size_t>(y) * static_cast<size_t>(in.width) + static_cast<size_t>(x);
  int step = 0;
  if (x > 0) step = std::max(step, step_between(in, p, p - 1));
  if (x + 1 < in.width) step = std::max(step, step_between(in, p, p + 1));
  if (y > 0) step = std::max(step, step_between(in, p, p - static_cast<size_t>(in.width)));
  if (y + 1 < in.height) step = std::max(step, step_between(in, p, p + static_cast<size_t>(in.width)));
  return step;
}

int dither_weight(int step) {
  if (step <= SMOOTH_STEP) return WHOLE_WEIGHT;
  if (step >= EDGE_STEP) return 0;
  return WHOLE_WEIGHT * (EDGE_STEP - step) / (EDGE_STEP - SMOOTH_STEP);
}

bool shown_closely(const Rgb8& entry, const int* colour, int levels) {
  return std::abs(entry.red - colour[0]) <= levels && std::abs(entry.green - colour[1]) <= levels &&
         std::abs(entry.blue - colour[2]) <= levels;
}

// Whether an entry shows a pixel's own colour as nearly as an entry on the
// palette's grid can, every component at a nearest level: no entry could
// do better, so there is no error of the palette's choosing to pass on.
class SettledPixels {
 public:
  explicit SettledPixels(std::optional<PaletteGrid> grid) : any_(grid.has_value()) {
    if (any_)
      for (int v = 0; v < 256; ++v) gap_[v] = static_cast<uint8_t>(grid_gap(*grid, static_cast<uint8_t>(v)));
  }
  bool shown_nearly(const Rgb8& entry, const int* colour) const {
    return any_ && std::abs(entry.red - colour[0]) <= gap_[colour[0]] &&
           std::abs(entry.green - colour[1]) <= gap_[colour[1]] && std::abs(entry.blue - colour[2]) <= gap_[colour[2]];
  }

 private:
  bool any_;
  uint8_t gap_[256] = {};
};

}  // namespace

void fit_planes8(const Fit8Input& input, const Rgb8* palette, const PaletteRules* rules, bool dither,
                 uint8_t* indexes, int32_t stride, std::optional<PaletteGrid> settled_grid,
                 const DitherGuide* guide) {
  const bool weighted = guide && guide->weighted;
  const bool holding = guide && guide->held && guide->held_mask;
  bool usable[PALETTE_ENTRIES];
  bool any = false;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) any |= usable[i] = !rules || !rules->reserved[i];
  NearestSearch8 search;
  // Every entry reserved leaves nothing to choose from: fitting over all
  // of them is the least surprise.
  open_nearest8(&search, palette, any ? usable : nullptr);
  FitCache8 cache(search);
  const int transparent = rules && input.alpha ? rules->transparent : -1;
  const int32_t width = input.width;
  ErrorRows rows(dither ? width : 0);
  SettledPixels settled(settled_grid);
  // Local copies: the stores of entries (bytes) could otherwise alias
  // every pointer, and each pixel would read them again.
  const uint8_t* const red = input.red;
  const uint8_t* const green = input.green;
  const uint8_t* const blue = input.blue;
  const uint8_t* const alpha = input.alpha;
  const uint8_t* const held = holding ? guide->held : nullptr;
  const uint8_t* const held_mask = holding ? guide->held_mask : nullptr;
  // The dither map's steps of the row, worked out before the walk.
  ArenaVector<int> steps(dither && weighted ? static_cast<size_t>(width) : 0);
  for (int32_t y = 0; y < input.height; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* out = indexes + static_cast<int64_t>(y) * stride;
    if (!dither) {
      // A run of one colour (a flat area) takes the entry of its first
      // pixel without a look-up.
      uint32_t last = UINT32_MAX;
      uint8_t last_index = 0;
      for (int32_t x = 0; x < width; ++x) {
        const size_t p = row + static_cast<size_t>(x);
        if (transparent >= 0 && alpha[p] < ALPHA_OPAQUE_FROM) {
          out[x] = static_cast<uint8_t>(transparent);
          continue;
        }
        const uint32_t colour = uint32_t{red[p]} << 16 | uint32_t{green[p]} << 8 | blue[p];
        if (colour != last) {
          // The pixel before is the best guess of this one's entry.
          last_index = cache.find(red[p], green[p], blue[p], x > 0 ? out[x - 1] : -1);
          last = colour;
        }
        out[x] = last_index;
      }
      continue;
    }
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    std::fill(rows.next.begin(), rows.next.end(), 0);
    if (weighted)
      for (int32_t x = 0; x < width; ++x) steps[static_cast<size_t>(x)] = largest_step(input, x, y);
    int32_t* const current = rows.current.data();
    int32_t* const next = rows.next.data();
    for (int32_t n = 0; n < width; ++n) {
      const int32_t x = forward ? n : width - 1 - n;
      const size_t p = row + static_cast<size_t>(x);
      int32_t* here = &current[static_cast<size_t>(x + 1) * 3];
      if (transparent >= 0 && alpha[p] < ALPHA_OPAQUE_FROM) {
        out[x] = static_cast<uint8_t>(transparent);
        continue;   // a hole passes no error on
      }
      const int source[3] = {red[p], green[p], blue[p]};
      int wanted[3];
      for (int c = 0; c < 3; ++c) {
        // Rounded to nearest with the shift floor of a signed value, the
        // same on every machine.
        const int moved = std::clamp((here[c] + 128) >> 8, -DITHER_CAP, DITHER_CAP);
        wanted[c] = std::clamp(source[c] + moved, 0, 255);
      }
      const uint8_t index = holding && held_mask[p]
                                ? held[p]
                                : cache.find(wanted[0], wanted[1], wanted[2], n > 0 ? out[x - step] : -1);
      out[x] = index;
      const Rgb8& got = palette[index];
      int weight = WHOLE_WEIGHT;
      if (weighted) {
        // A flat colour's entry on the grid keeps it as it is; a gradient's
        // steps between the grid's levels are what the dither is for.
        const int steepest = steps[static_cast<size_t>(x)];
        const bool quiet = steepest > 0 && steepest <= QUIET_STEP;
        if (!quiet && settled.shown_nearly(got, source)) continue;
        if (!quiet && shown_closely(got, source, CLOSE_LEVELS)) continue;
        weight = dither_weight(steepest);
        if (weight == 0) continue;
      } else if (settled.shown_nearly(got, source)) {
        continue;
      }
      const int error[3] = {(wanted[0] - got.red) * weight, (wanted[1] - got.green) * weight,
                            (wanted[2] - got.blue) * weight};
      int32_t* ahead = here + step * 3;
      int32_t* below = &next[static_cast<size_t>(x + 1) * 3];
      for (int c = 0; c < 3; ++c) {
        ahead[c] += error[c] * 7;
        below[c - step * 3] += error[c] * 3;
        below[c] += error[c] * 5;
        below[c + step * 3] += error[c];
      }
    }
    std::swap(rows.current, rows.next);
  }
}
