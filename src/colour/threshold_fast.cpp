// The greedy pass without a nearest-entry search per colour. A colour is
// taken exactly when no filled entry lies within the threshold, so the pass
// only has to know whether some entry is that near, not which is nearest.
// It keeps that answer for every colour of the cube: each filled entry marks
// the ball of colours within the threshold around it in a 64 x 64 x 64 bit
// set (one 64-bit word per red and green, a bit per blue, so each row of the
// ball is one masked OR), and a colour is then decided by a single bit.
//
// The ball is exact: the rows are (dr, dg) with dr^2 + dg^2 <= t, each
// spanning blue offsets -s .. s with s the integer square root of
// t - dr^2 - dg^2, clipped to the cube. A colour's bit is set exactly when
// some entry has squared distance <= t to it, which is exactly when the
// plain pass finds the nearest entry within the threshold and skips it.
//
// Given the list as a bit set of the same layout (a list in cube order),
// the pass does not visit the list's colours one by one either: the colours
// of a word still open are the word's colours less its covered ones, and the
// next colour the plain pass would take is the lowest of those bits.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "colour/colour_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORVEX_X86 1
#endif

namespace {

// The ball, one layer per red offset: its green reach and, for each green
// offset -reach .. reach in turn, the blue reach of that row. Rows of one
// layer are consecutive words of the bit set, so marking runs along them.
struct BallLayer {
  int8_t red;            // offset from the entry
  uint8_t green_reach;
  uint16_t first;        // where its rows' blue reaches start
};
struct Ball {
  BallLayer layer[127];
  int layers;
  uint8_t* blue_reach;   // BALL_ROWS_MAX bytes; 63 at most, which already spans every blue
};

// A row's bits for each blue of the entry and each blue reach: the blues
// within reach, clipped to the cube. Marking a row is then one OR.
struct RowMasks {
  uint64_t mask[64][64];   // [blue][reach]
  constexpr RowMasks() : mask{} {
    for (int blue = 0; blue < 64; ++blue)
      for (int reach = 0; reach < 64; ++reach) {
        int lo = std::max(blue - reach, 0), hi = std::min(blue + reach, 63);
        mask[blue][reach] = (~uint64_t(0) << lo) & (~uint64_t(0) >> (63 - hi));
      }
  }
};
constexpr RowMasks row_masks;

int integer_root(int x) {
  int s = int(std::sqrt(double(x)));
  while (s * s > x) --s;
  while ((s + 1) * (s + 1) <= x) ++s;
  return s;
}

// The ball for threshold t (0 .. LARGEST_DISTANCE); offsets beyond 63 never
// reach from one colour of the cube to another.
void make_ball(Ball* ball, int t) {
  ball->layers = 0;
  uint16_t used = 0;
  int reach = std::min(integer_root(t), 63);
  for (int dr = -reach; dr <= reach; ++dr) {
    int left = t - dr * dr;
    int green_reach = std::min(integer_root(left), 63);
    ball->layer[ball->layers++] = BallLayer{int8_t(dr), uint8_t(green_reach), used};
    for (int dg = -green_reach; dg <= green_reach; ++dg)
      ball->blue_reach[used++] = uint8_t(std::min(integer_root(left - dg * dg), 63));
  }
}

void mark_ball_portable(uint64_t* coverage, const Ball& ball, const Rgb& e) {
  const uint64_t* masks = row_masks.mask[e.blue & 63];
  for (int l = 0; l < ball.layers; ++l) {
    const BallLayer& layer = ball.layer[l];
    int red = e.red + layer.red;
    if (unsigned(red) > 63) continue;
    int g0 = std::max(e.green - layer.green_reach, 0), g1 = std::min(e.green + layer.green_reach, 63);
    const uint8_t* reach = ball.blue_reach + layer.first + (g0 - (e.green - layer.green_reach));
    uint64_t* word = coverage + red * 64;
    for (int g = g0; g <= g1; ++g, ++reach) word[g] |= masks[*reach];
  }
}

#ifdef ZORVEX_X86
// Four rows at a time: their masks from the reaches with variable shifts
// (the blues from max(blue - reach, 0) to min(blue + reach, 63)).
__attribute__((target("avx2"))) void mark_ball_avx2(uint64_t* coverage, const Ball& ball, const Rgb& e) {
  const __m128i blue = _mm_set1_epi32(e.blue & 63), zero = _mm_setzero_si128(), top = _mm_set1_epi32(63);
  const __m256i ones = _mm256_set1_epi64x(-1);
  const uint64_t* masks = row_masks.mask[e.blue & 63];
  for (int l = 0; l < ball.layers; ++l) {
    const BallLayer& layer = ball.layer[l];
    int red = e.red + layer.red;
    if (unsigned(red) > 63) continue;
    int g0 = std::max(e.green - layer.green_reach, 0), g1 = std::min(e.green + layer.green_reach, 63);
    const uint8_t* reach = ball.blue_reach + layer.first + (g0 - (e.green - layer.green_reach));
    uint64_t* word = coverage + red * 64;
    int g = g0;
    for (; g + 3 <= g1; g += 4, reach += 4) {
      int32_t four;
      std::memcpy(&four, reach, 4);
      const __m128i r = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
      const __m128i lo = _mm_max_epi32(_mm_sub_epi32(blue, r), zero);
      const __m128i hi = _mm_sub_epi32(top, _mm_min_epi32(_mm_add_epi32(blue, r), top));
      const __m256i mask = _mm256_and_si256(_mm256_sllv_epi64(ones, _mm256_cvtepu32_epi64(lo)),
                                            _mm256_srlv_epi64(ones, _mm256_cvtepu32_epi64(hi)));
      auto* at = reinterpret_cast<__m256i*>(word + g);
      _mm256_storeu_si256(at, _mm256_or_si256(_mm256_loadu_si256(at), mask));
    }
    for (; g <= g1; ++g, ++reach) word[g] |= masks[*reach];
  }
}
#endif

using MarkBall = void (*)(uint64_t*, const Ball&, const Rgb&);

// The processor form goes with the nearest-entry search's.
MarkBall mark_ball_form() {
#ifdef ZORVEX_X86
  if (std::strcmp(closest_colour_form(), "avx2") == 0) return mark_ball_avx2;
#endif
  return mark_ball_portable;
}

inline bool covered(const uint64_t* coverage, const Rgb& c) {
  return (coverage[c.red * 64 + c.green] >> c.blue) & 1;
}

// The rest of the list a word at a time; the state ends as the plain pass
// leaves it. Needs the list's bits and a scan that runs to the list's end.
int32_t scan_words(SelectionState* state, int32_t slots_left, Rgb* palette, uint64_t* coverage, const Ball& ball,
                   MarkBall mark_ball) {
  const ListBits& bits = *state->bits;
  if (slots_left <= 0) return 0;
  if (state->remaining <= 0) {
    --state->remaining;
    return 0;
  }
  const Rgb start = *state->scan_pos;
  uint32_t w = uint32_t(start.red) * 64 + start.green;
  uint64_t from = ~uint64_t(0) << start.blue;
  int32_t added = 0;
  for (;;) {
    const uint64_t open = bits.present[w] & ~coverage[w] & from;
    if (open == 0) {
      if (++w == COVERAGE_WORDS) {
        state->scan_pos = bits.list + bits.count;
        state->remaining = -1;
        return added;
      }
      from = ~uint64_t(0);
      continue;
    }
    const int blue = std::countr_zero(open);
    const Rgb c{uint8_t(w >> 6), uint8_t(w & 63), uint8_t(blue)};
    palette[state->filled++] = c;
    // The last colour a pass takes needs no ball: nothing after it is looked at.
    if (++added == slots_left) {
      const int32_t at = bits.before[w] + std::popcount(bits.present[w] & ((uint64_t(1) << blue) - 1));
      state->scan_pos = bits.list + at + 1;
      state->remaining = bits.count - at - 1;
      return added;
    }
    mark_ball(coverage, ball, c);
    from = (~uint64_t(0) << blue) << 1;
  }
}

bool words_reach_list_end(const SelectionState* state) {
  const ListBits* bits = state->bits;
  return bits && state->scan_pos >= bits->list && state->remaining >= 0 &&
         state->scan_pos + state->remaining == bits->list + bits->count;
}

}  // namespace

bool list_bits_from(ListBits* bits, const Rgb* list, int32_t count) {
  std::memset(bits->present, 0, sizeof bits->present);
  int64_t previous = -1;
  for (int32_t i = 0; i < count; ++i) {
    const Rgb& c = list[i];
    if ((c.red | c.green | c.blue) > 63) return false;
    const int64_t k = cube_bit(c);
    if (k <= previous) return false;
    previous = k;
    bits->present[k >> 6] |= uint64_t(1) << (k & 63);
  }
  int32_t before = 0;
  for (uint32_t w = 0; w < COVERAGE_WORDS; ++w) {
    bits->before[w] = before;
    before += std::popcount(bits->present[w]);
  }
  bits->list = list;
  bits->count = count;
  return true;
}

int32_t threshold_pass_fast(SelectionState* state, int32_t slots_left, Rgb* palette, int threshold) {
  // Outside the range where the ball is exact, the plain pass decides.
  if (!state->coverage || threshold > LARGEST_DISTANCE)
    return threshold_pass_plain(state, slots_left, palette, threshold);
  uint64_t* coverage = state->coverage;
  // The rows' blue reaches live in the scratch block behind the bit set.
  Ball ball;
  ball.blue_reach = reinterpret_cast<uint8_t*>(coverage + COVERAGE_WORDS);
  std::memset(coverage, 0, COVERAGE_WORDS * 8);
  if (threshold >= 0)
    make_ball(&ball, threshold);
  else
    ball.layers = 0;   // nothing lies within a negative threshold
  const MarkBall mark_ball = mark_ball_form();
  for (int i = 0; i < state->filled; ++i) mark_ball(coverage, ball, palette[i]);
  if (words_reach_list_end(state)) return scan_words(state, slots_left, palette, coverage, ball, mark_ball);

  int32_t added = 0;
  while (added < slots_left) {
    if (--state->remaining < 0) break;
    const Rgb c = *state->scan_pos;
    if (state->filled == 0 || !covered(coverage, c)) {
      palette[state->filled++] = c;
      mark_ball(coverage, ball, c);
      ++added;
    }
    ++state->scan_pos;
  }
  return added;
}
