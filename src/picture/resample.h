// Stretches or shrinks one line of byte samples from n to m samples: area
// averaging when shrinking, linear interpolation when enlarging.
#pragma once
#include <cstdint>
#include <vector>

#include "stage/frame_size.h"

// rounded: a shrunk sample is the nearest to its area's mean instead of
// below it (enlarging rounds either way); the 6-bit frames of the default
// run keep the truncation their files were made with.
void resample_line(const uint8_t* source, int16_t n, uint8_t* target, int16_t m, bool rounded = false);

// The same resampling laid out once for a pass that resamples many lines of
// the same lengths (every picture line, every column): the spans, weights
// and divisors depend on n and m only, so a planned line costs no division
// and short spans run as a fixed number of taps. Planned results are those
// of resample_line, byte for byte, at every length: a plan's tables hold
// m entries each (about 60 bytes a target).
// Spans of up to this many source samples (shrinking by up to about 7 : 1,
// and every enlargement) run as taps; longer ones sum their middle samples.
constexpr int RESAMPLE_MAX_TAPS = 8;

enum class ResampleKind : uint8_t { unplanned, shrink, copy, replicate, enlarge };

// Target sample i: the sum of weight x sample over its span, plus bias,
// divided by divisor[i]. Shrinking: first_weight x source[first], 256 x
// every sample strictly between first and end, tail_weight x source[tail].
// Enlarging: first_weight x source[first] + tail_weight x source[tail].
struct ResamplePlan {
  int16_t n = 0;
  int16_t m = 0;
  ResampleKind kind = ResampleKind::unplanned;
  bool rounded = false;    // as resample_line's
  int32_t factor = 0;      // shrinking by a whole factor (n = factor x m), else 0
  int32_t taps = 0;        // taps a target, 0 when a span is too long for them
  std::vector<uint32_t> bias;                        // half of M when enlarging, half the divisor rounded, else 0
  std::vector<int32_t> first;
  std::vector<int32_t> end;
  std::vector<int32_t> tail;
  std::vector<uint32_t> first_weight;
  std::vector<uint32_t> tail_weight;
  std::vector<uint32_t> divisor;
  std::vector<float> inverse;                        // 1 / divisor, for the quotient
  std::vector<int32_t> tap_start;                    // taps read tap_start + 0 ... taps - 1
  std::vector<uint16_t> tap_weight;                  // tap k of target i at k x m + i
};

void resample_plan(ResamplePlan* plan, int16_t n, int16_t m, bool rounded = false);
void resample_planned(const ResamplePlan& plan, const uint8_t* source, uint8_t* target);

// The plan applied down columns x0 to x1 - 1 of a block of n rows (source
// row k starts at block + k * block_stride) into m rows of the output:
// column by column the same bytes as resample_line, worked out along rows.
// An unplanned resampling (a length of 0) goes column by column through resample_line with
// the scratch lines column (n bytes) and out_column (m bytes); a planned one
// does not touch them. Columns beside the strip, up to 16 from x0 but
// below row_width, may be read, and written with their own results (the
// bytes a later strip over them writes again): out rows hold row_width
// bytes at least.
void resample_columns(const ResamplePlan& plan, const uint8_t* block, int32_t block_stride, int32_t row_width,
                      uint8_t* out, int32_t out_stride, int32_t x0, int32_t x1, uint8_t* column,
                      uint8_t* out_column);

// The quality mode's finer pair of passes, so that a picture is rounded
// once and not after each pass: along rows, bytes into samples of 1/256
// (FINE_ONE is 1.0), rounded to nearest; down the columns, those samples
// into bytes, rounded to nearest with halves to even. The plan is the
// one its bytes would take (any kind but unplanned).
constexpr uint32_t FINE_ONE = 256;
void resample_fine_line(const ResamplePlan& plan, const uint8_t* source, uint16_t* target);
// Target row i of the columns: source row k of the block starts at
// block + k * width; the result's width bytes into out.
void resample_fine_row(const ResamplePlan& plan, int32_t i, const uint16_t* block, int32_t width, uint64_t* sums,
                       uint8_t* out);
