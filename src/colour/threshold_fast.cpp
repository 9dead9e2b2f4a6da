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
#include <cmath>
#include <cstring>

#include "colour/colour_internal.h"

namespace {

struct BallRow {
  int8_t red;     // offset from the entry
  int8_t green;
  uint8_t reach;  // blue offsets -reach .. reach
  uint8_t unused;
};
static_assert(sizeof(BallRow) == 4);

int integer_root(int x) {
  int s = int(std::sqrt(double(x)));
  while (s * s > x) --s;
  while ((s + 1) * (s + 1) <= x) ++s;
  return s;
}

// Rows of the ball for threshold t (0 .. LARGEST_DISTANCE); offsets beyond
// 63 never reach from one colour of the cube to another.
uint32_t ball_rows(BallRow* rows, int t) {
  uint32_t n = 0;
  int reach = integer_root(t);
  if (reach > 63) reach = 63;
  for (int dr = -reach; dr <= reach; ++dr) {
    int left = t - dr * dr;
    int green_reach = integer_root(left);
    if (green_reach > 63) green_reach = 63;
    for (int dg = -green_reach; dg <= green_reach; ++dg)
      rows[n++] = BallRow{int8_t(dr), int8_t(dg), uint8_t(integer_root(left - dg * dg)), 0};
  }
  return n;
}

void mark_ball(uint64_t* coverage, const BallRow* rows, uint32_t n, const Rgb& e) {
  for (uint32_t i = 0; i < n; ++i) {
    int red = e.red + rows[i].red, green = e.green + rows[i].green;
    if (unsigned(red) > 63 || unsigned(green) > 63) continue;
    int lo = e.blue - rows[i].reach, hi = e.blue + rows[i].reach;
    if (lo < 0) lo = 0;
    if (hi > 63) hi = 63;
    uint64_t span = hi - lo == 63 ? ~uint64_t(0) : ((uint64_t(1) << (hi - lo + 1)) - 1) << lo;
    coverage[red * 64 + green] |= span;
  }
}

inline bool covered(const uint64_t* coverage, const Rgb& c) {
  return (coverage[c.red * 64 + c.green] >> c.blue) & 1;
}

}  // namespace

int32_t threshold_pass_fast(SelectionState* state, int32_t slots_left, Rgb* palette, int threshold) {
  // Outside the range where the ball is exact, the plain pass decides.
  if (threshold > LARGEST_DISTANCE) return threshold_pass_plain(state, slots_left, palette, threshold);
  uint64_t* coverage = state->coverage;
  auto* rows = reinterpret_cast<BallRow*>(coverage + COVERAGE_WORDS);
  std::memset(coverage, 0, COVERAGE_WORDS * 8);
  uint32_t n_rows = threshold < 0 ? 0 : ball_rows(rows, threshold);
  for (int i = 0; i < state->filled; ++i) mark_ball(coverage, rows, n_rows, palette[i]);

  int32_t added = 0;
  while (added < slots_left) {
    if (--state->remaining < 0) break;
    const Rgb c = *state->scan_pos;
    if (state->filled == 0 || !covered(coverage, c)) {
      palette[state->filled++] = c;
      mark_ball(coverage, rows, n_rows, c);
      ++added;
    }
    ++state->scan_pos;
  }
  return added;
}
