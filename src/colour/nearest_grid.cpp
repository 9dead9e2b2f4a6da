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
// a photograph touches only part of the cube. A cell that keeps being asked
// (film grain scatters a frame's colours over whole cells) then gets the
// answer for all of its 512 colours at once, a table worked out in vector
// lanes that run over the colours rather than over the candidates: every
// later miss in the cell is one look-up.
//
// Pool layout: the cells' candidates (red, green, blue as int16 padded to a
// multiple of 16 with copies of the first, then their palette indices, one
// byte each) in the first NEAR_GRID_CANDIDATE_BYTES; then a table of 512
// candidate positions for every cell; then the scratch of the table's
// squared component distances.
#include <algorithm>
#include <bit>
#include <cstring>

#include "colour/colour_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORVEX_X86 1
#endif

namespace {

constexpr int CELL_SHIFT = 3;
constexpr int CELL_SPAN = 1 << CELL_SHIFT;
constexpr uint16_t WHOLE_PALETTE = 0xFFFF;   // a cell left out of the full pool
// Misses searched one by one in a cell before its whole table is made. A
// table costs some tens of searches, but a cell asked that often is usually
// asked hundreds of times; its cost grows with the candidates faster than a
// search's does.
inline uint16_t table_after(int candidates) { return uint16_t(4 + candidates / 8); }

constexpr uint32_t TABLES_AT = NEAR_GRID_CANDIDATE_BYTES;
constexpr uint32_t SCRATCH_AT = TABLES_AT + NEAR_GRID_TABLE_BYTES;
// Per candidate: blue squares (16 lanes: the cell's 8 blues twice), green
// squares for each pair of green rows (4 x 16), red squares (8, padded to 16).
constexpr int SCRATCH_LANES = 6 * 16;
static_assert(NEAR_GRID_SCRATCH_BYTES >= PALETTE_ENTRIES * SCRATCH_LANES * 2, "scratch of a whole-palette table");

inline int cell_of(const Rgb& c) {
  return ((c.red >> CELL_SHIFT) << 6) | ((c.green >> CELL_SHIFT) << 3) | (c.blue >> CELL_SHIFT);
}

inline int colour_in_cell(const Rgb& c) {
  return ((c.red & (CELL_SPAN - 1)) << 6) | ((c.green & (CELL_SPAN - 1)) << 3) | (c.blue & (CELL_SPAN - 1));
}

void cell_origin(int cell, int lo[3]) {
  lo[0] = (cell >> 6) << CELL_SHIFT;
  lo[1] = ((cell >> 3) & 7) << CELL_SHIFT;
  lo[2] = (cell & 7) << CELL_SHIFT;
}

// Per axis: how far the entry lies outside the cell's span (0 inside) and
// how far its farthest end is. Written without branches over the planes so
// that the compiler can run it in vector lanes.
int candidates_portable(const PalettePlanes* p, const int16_t* first, const int lo[3], uint8_t* index) {
  int near[PALETTE_ENTRIES];
  int bound = 1 << 30;
  const int16_t* axis[3] = {p->red, p->green, p->blue};
  for (int i = 0; i < p->n; ++i) {
    int n = 0, f = 0;
    for (int k = 0; k < 3; ++k) {
      int v = axis[k][i], low = lo[k], high = lo[k] + CELL_SPAN - 1;
      int outside = std::max(low - v, 0) + std::max(v - high, 0);
      int farthest = std::max(v - low, high - v);
      n += outside * outside;
      f += farthest * farthest;
    }
    near[i] = n;
    bound = std::min(bound, f);
  }
  int count = 0;
  for (int i = 0; i < p->n; ++i)
    if (near[i] <= bound && first[i]) index[count++] = uint8_t(i);
  return count;
}

// The nearest candidate position for every colour of the cell, one colour
// at a time, as closest_in_lanes answers.
void table_portable(const int16_t* red, const int16_t* green, const int16_t* blue, int count, const int lo[3],
                    uint8_t* table) {
  for (int at = 0; at < 512; ++at) {
    const int r = lo[0] + (at >> 6), g = lo[1] + ((at >> 3) & 7), b = lo[2] + (at & 7);
    int best = 1 << 30, position = 0;
    for (int k = 0; k < count; ++k) {
      const int dr = red[k] - r, dg = green[k] - g, db = blue[k] - b;
      const int d = dr * dr + dg * dg + db * db;
      if (d < best) {
        best = d;
        position = k;
      }
    }
    table[at] = uint8_t(position);
  }
}

#ifdef ZORVEX_X86
// The same as candidates_portable, 16 entries at a time: every distance
// (at most 3 * 63^2) fits a 16-bit lane; lanes past n never count.
__attribute__((target("avx2"))) int candidates_avx2(const PalettePlanes* p, const int16_t* first, const int lo[3],
                                                     uint8_t* index) {
  alignas(32) int16_t near[PLANE_ENTRIES];
  const int16_t* axis[3] = {p->red, p->green, p->blue};
  const __m256i none = _mm256_set1_epi16(0x7FFF), zero = _mm256_setzero_si256(),
                limit = _mm256_set1_epi16(int16_t(p->n)), step = _mm256_set1_epi16(16);
  __m256i low[3], high[3];
  for (int k = 0; k < 3; ++k) {
    low[k] = _mm256_set1_epi16(int16_t(lo[k]));
    high[k] = _mm256_set1_epi16(int16_t(lo[k] + CELL_SPAN - 1));
  }
  __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m256i bound = none;
  for (int i = 0; i < p->n; i += 16) {
    __m256i n = zero, f = zero;
    for (int k = 0; k < 3; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(axis[k] + i));
      const __m256i below = _mm256_sub_epi16(low[k], v), above = _mm256_sub_epi16(v, high[k]);
      const __m256i outside = _mm256_add_epi16(_mm256_max_epi16(below, zero), _mm256_max_epi16(above, zero));
      const __m256i farthest = _mm256_max_epi16(_mm256_sub_epi16(v, low[k]), _mm256_sub_epi16(high[k], v));
      n = _mm256_add_epi16(n, _mm256_mullo_epi16(outside, outside));
      f = _mm256_add_epi16(f, _mm256_mullo_epi16(farthest, farthest));
    }
    const __m256i live = _mm256_cmpgt_epi16(limit, lane);
    bound = _mm256_min_epi16(bound, _mm256_blendv_epi8(none, f, live));
    // A repeated colour never wins over its first entry: not a candidate.
    const __m256i wanted = _mm256_and_si256(live, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i)));
    n = _mm256_blendv_epi8(none, n, wanted);
    _mm256_store_si256(reinterpret_cast<__m256i*>(near + i), n);
    lane = _mm256_add_epi16(lane, step);
  }
  __m128i b8 = _mm_min_epi16(_mm256_castsi256_si128(bound), _mm256_extracti128_si256(bound, 1));
  b8 = _mm_min_epi16(b8, _mm_shuffle_epi32(b8, 0x4E));
  b8 = _mm_min_epi16(b8, _mm_shuffle_epi32(b8, 0xB1));
  b8 = _mm_min_epi16(b8, _mm_shufflelo_epi16(b8, 0xB1));
  const __m256i least = _mm256_broadcastw_epi16(b8);
  int count = 0;
  for (int i = 0; i < p->n; i += 16) {
    const __m256i n = _mm256_load_si256(reinterpret_cast<const __m256i*>(near + i));
    // Two mask bits a lane; each taken lane clears both.
    uint32_t taken = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpgt_epi16(n, least)));
    while (taken) {
      index[count++] = uint8_t(i + std::countr_zero(taken) / 2);
      taken &= taken - 1;
      taken &= taken - 1;
    }
  }
  return count;
}

// The table in lanes over the colours: a vector is two green rows of the
// cell's eight blues, and each candidate in turn replaces a lane's best only
// when strictly nearer, so every lane ends with the lowest position of its
// minimum, as the one-by-one search does.
__attribute__((target("avx2"))) void table_avx2(const int16_t* red, const int16_t* green, const int16_t* blue,
                                                int count, const int lo[3], uint8_t* table, int16_t* scratch) {
  const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i row = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m256i blues = _mm256_add_epi16(_mm256_set1_epi16(int16_t(lo[2])), lane);
  const __m256i reds = _mm256_add_epi16(_mm256_set1_epi16(int16_t(lo[0])), lane);
  for (int k = 0; k < count; ++k) {
    auto* s = reinterpret_cast<__m256i*>(scratch + k * SCRATCH_LANES);
    __m256i d = _mm256_sub_epi16(blues, _mm256_set1_epi16(blue[k]));
    _mm256_storeu_si256(s, _mm256_mullo_epi16(d, d));
    for (int pair = 0; pair < 4; ++pair) {
      const __m256i greens = _mm256_add_epi16(_mm256_set1_epi16(int16_t(lo[1] + 2 * pair)), row);
      d = _mm256_sub_epi16(greens, _mm256_set1_epi16(green[k]));
      _mm256_storeu_si256(s + 1 + pair, _mm256_mullo_epi16(d, d));
    }
    d = _mm256_sub_epi16(reds, _mm256_set1_epi16(red[k]));
    _mm256_storeu_si256(s + 5, _mm256_mullo_epi16(d, d));
  }
  const __m256i none = _mm256_set1_epi16(0x7FFF), one = _mm256_set1_epi16(1);
  for (int r = 0; r < CELL_SPAN; ++r)
    for (int pair = 0; pair < 4; ++pair) {
      __m256i best = none, position = _mm256_setzero_si256(), k_lanes = _mm256_setzero_si256();
      const int16_t* s = scratch;
      for (int k = 0; k < count; ++k, s += SCRATCH_LANES) {
        const __m256i d = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_set1_epi16(s[80 + r]),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 16 * (1 + pair)))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        const __m256i smaller = _mm256_cmpgt_epi16(best, d);
        best = _mm256_min_epi16(best, d);
        position = _mm256_blendv_epi8(position, k_lanes, smaller);
        k_lanes = _mm256_add_epi16(k_lanes, one);
      }
      const __m128i bytes =
          _mm_packus_epi16(_mm256_castsi256_si128(position), _mm256_extracti128_si256(position, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table + r * 64 + pair * 16), bytes);
    }
}
#endif

void build_cell(NearGrid* grid, int cell) {
  const PalettePlanes* p = grid->planes;
  int lo[3];
  cell_origin(cell, lo);
  uint8_t index[PALETTE_ENTRIES];
#ifdef ZORVEX_X86
  const int count =
      grid->wide ? candidates_avx2(p, grid->first, lo, index) : candidates_portable(p, grid->first, lo, index);
#else
  const int count = candidates_portable(p, grid->first, lo, index);
#endif
  // Padding with copies of the first candidate never changes the answer:
  // a copy ties with its original and stands at a later position.
  int padded = (count + 15) & ~15;
  grid->built[cell] = 1;
  grid->searched[cell] = 0;
  if (grid->used + uint32_t(padded) * 7 > NEAR_GRID_CANDIDATE_BYTES) {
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

// The table holds candidate positions first; they become positions in the
// planes through the candidates' indices, 32 at a time with byte shuffles
// where the cell has no more than 32 candidates.
#ifdef ZORVEX_X86
__attribute__((target("avx2"))) void map_positions_avx2(uint8_t* table, const uint8_t* index, int count) {
  alignas(32) uint8_t lookup[32] = {};
  std::memcpy(lookup, index, size_t(count));
  const __m256i low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lookup)));
  const __m256i high = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lookup + 16)));
  const __m256i fifteen = _mm256_set1_epi8(15);
  for (int at = 0; at < 512; at += 32) {
    auto* place = reinterpret_cast<__m256i*>(table + at);
    const __m256i position = _mm256_loadu_si256(place);
    // Positions 16 .. 31 take the upper half; pshufb reads the low 4 bits.
    const __m256i upper = _mm256_cmpgt_epi8(position, fifteen);
    const __m256i mapped = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, position),
                                              _mm256_shuffle_epi8(high, position), upper);
    _mm256_storeu_si256(place, mapped);
  }
}
#endif

void build_table(NearGrid* grid, int cell, const int16_t* lanes, const uint8_t* index, int count, int padded) {
  int lo[3];
  cell_origin(cell, lo);
  uint8_t* table = grid->answers + uint32_t(cell) * 512;
#ifdef ZORVEX_X86
  if (grid->wide) {
    table_avx2(lanes, lanes + padded, lanes + 2 * padded, count, lo, table,
               reinterpret_cast<int16_t*>(grid->pool + SCRATCH_AT));
    if (count <= 32) {
      map_positions_avx2(table, index, count);
    } else {
      for (int at = 0; at < 512; ++at) table[at] = index[table[at]];
    }
    grid->tabled[cell] = 1;
    return;
  }
#endif
  table_portable(lanes, lanes + padded, lanes + 2 * padded, count, lo, table);
  for (int at = 0; at < 512; ++at) table[at] = index[table[at]];
  grid->tabled[cell] = 1;
}

// Marks the first entry of each colour (all ones) and its repeats (0),
// through a small open-addressed table of the colours seen.
void mark_first_entries(NearGrid* grid, const PalettePlanes* planes) {
  constexpr int SLOTS = 1024;   // over four times the entries: short probes
  int16_t seen[SLOTS];
  std::memset(seen, 0xFF, sizeof seen);
  for (int i = 0; i < planes->n; ++i) {
    const uint32_t key = uint32_t(uint16_t(planes->red[i])) << 20 ^ uint32_t(uint16_t(planes->green[i])) << 10 ^
                         uint32_t(uint16_t(planes->blue[i]));
    uint32_t slot = (key * 2654435761u) >> 22;
    bool repeat = false;
    for (; seen[slot] >= 0; slot = (slot + 1) & (SLOTS - 1)) {
      const int j = seen[slot];
      if (planes->red[j] == planes->red[i] && planes->green[j] == planes->green[i] &&
          planes->blue[j] == planes->blue[i]) {
        repeat = true;
        break;
      }
    }
    if (!repeat) seen[slot] = int16_t(i);
    grid->first[i] = repeat ? 0 : -1;
  }
  for (int i = planes->n; i < PLANE_ENTRIES; ++i) grid->first[i] = 0;
}

}  // namespace

void near_grid_reset(NearGrid* grid, const PalettePlanes* planes) {
  mark_first_entries(grid, planes);
  std::memset(grid->built, 0, sizeof grid->built);
  std::memset(grid->tabled, 0, sizeof grid->tabled);
  grid->planes = planes;
  grid->answers = grid->pool ? grid->pool + TABLES_AT : nullptr;
  grid->used = 0;
  grid->wide = std::strcmp(closest_colour_form(), "avx2") == 0;
}

uint8_t near_grid_search(NearGrid* grid, const Rgb& c) {
  if (grid->planes->n <= 0) return 0;
  int cell = cell_of(c);
  if (!grid->built[cell]) build_cell(grid, cell);
  if (grid->count[cell] == WHOLE_PALETTE) return closest_in_planes(grid->planes, c, grid->planes->n);
  int count = grid->count[cell], padded = (count + 15) & ~15;
  auto* lanes = reinterpret_cast<const int16_t*>(grid->pool + grid->start[cell]);
  const auto* index = reinterpret_cast<const uint8_t*>(lanes + 3 * padded);
  if (++grid->searched[cell] < table_after(count))
    return index[closest_in_lanes(lanes, lanes + padded, lanes + 2 * padded, c, count)];
  build_table(grid, cell, lanes, index, count, padded);
  return grid->answers[uint32_t(cell) * 512 + uint32_t(colour_in_cell(c))];
}
