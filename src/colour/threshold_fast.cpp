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
#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/colour_internal.h"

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
  uint8_t* blue_reach;   // BALL_ROWS_MAX bytes
};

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
    for (int dg = -green_reach; dg <= green_reach; ++dg) ball->blue_reach[used++] = uint8_t(integer_root(left - dg * dg));
  }
}

void mark_ball(uint64_t* coverage, const Ball& ball, const Rgb& e) {
  for (int l = 0; l < ball.layers; ++l) {
    const BallLayer& layer = ball.layer[l];
    int red = e.red + layer.red;
    if (unsigned(red) > 63) continue;
    int g0 = std::max(e.green - layer.green_reach, 0), g1 = std::min(e.green + layer.green_reach, 63);
    const uint8_t* reach = ball.blue_reach + layer.first + (g0 - (e.green - layer.green_reach));
    uint64_t* word = coverage + red * 64;
    for (int g = g0; g <= g1; ++g, ++reach) {
      int lo = std::max(e.blue - *reach, 0), hi = std::min(e.blue + *reach, 63);
      word[g] |= (~uint64_t(0) << lo) & (~uint64_t(0) >> (63 - hi));
    }
  }
}

inline bool covered(const uint64_t* coverage, const Rgb& c) {
  return (coverage[c.red * 64 + c.green] >> c.blue) & 1;
}

}  // namespace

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
  for (int i = 0; i < state->filled; ++i) mark_ball(coverage, ball, palette[i]);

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
