// One line of byte samples, n in, m out. Shrinking averages areas in 8.8
// fixed point (every source sample carries a weight of 256, shared by its
// fraction between the two target samples a span boundary cuts it into);
// enlarging interpolates linearly with the first and last samples kept.
// Sums and positions are 64-bit: a span of 32,767 samples of 255 at weight
// 256 is close to the 32-bit limit, and i * (n - 1) passes 16 bits at once.
#include "picture/resample.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define ZORVEX_SSE2 1
#endif

namespace {

// A quotient rounded to nearest, given sum + divisor / 2: an exact half
// goes to the even neighbour. Halves up would lift every picture: shrunk
// by two, half of all pairs of samples end in a half.
template <typename T>
T nearest_quotient(T biased, T divisor) {
  T q = biased / divisor;
  if (biased - q * divisor == 0 && divisor % 2 == 0 && q % 2 == 1) --q;
  return q;
}

void shrink_by_area(const uint8_t* source, int64_t n, uint8_t* target, int64_t m, bool rounded) {
  int64_t last = 0;
  int64_t value = source[0];
  int64_t weight = 256;
  for (int64_t i = 0; i < m; ++i) {
    int64_t sum = weight * value;
    int64_t weights = weight;
    const int64_t t = (i + 1) * n;
    const int64_t end = t / m;
    const int64_t rem = t - end * m;
    for (int64_t j = last + 1; j < end; ++j) {
      sum += source[j] * 256;
      weights += 256;
    }
    last = end;
    if (end < n) value = source[end];
    if (rem == 0) {
      weight = 256;
    } else {
      const int64_t part = rem * 256 / m;
      weights += part;
      sum += part * value;
      weight = 256 - part;
    }
    target[i] = static_cast<uint8_t>(rounded ? nearest_quotient(sum + weights / 2, weights) : sum / weights);
  }
}

void enlarge_by_interpolation(const uint8_t* source, int64_t n, uint8_t* target, int64_t m, bool rounded) {
  const int64_t big_m = m - 1;
  const int64_t big_n = n - 1;
  const int64_t half = big_m / 2;
  for (int64_t i = 0; i <= big_m; ++i) {
    const int64_t pos = i * big_n;
    const int64_t q = pos / big_m;
    const int64_t r = pos % big_m;
    if (r == 0) {
      target[i] = source[q];
    } else {
      const int64_t biased = source[q + 1] * r + source[q] * (big_m - r) + half;
      target[i] = static_cast<uint8_t>(rounded ? nearest_quotient(biased, big_m) : biased / big_m);
    }
  }
}

}  // namespace

void resample_line(const uint8_t* source, int16_t n, uint8_t* target, int16_t m, bool rounded) {
  if (m <= 0) return;
  if (n <= 0) {  // nothing to sample from: callers never ask, but never read past the source
    std::memset(target, 0, static_cast<size_t>(m));
    return;
  }
  if (n > m) {
    shrink_by_area(source, n, target, m, rounded);
  } else if (n == m) {
    std::memcpy(target, source, static_cast<size_t>(m));
  } else if (n == 1) {
    std::memset(target, source[0], static_cast<size_t>(m));
  } else {
    enlarge_by_interpolation(source, n, target, m, rounded);
  }
}


// Planned resampling.
namespace {

// sum / divisor, truncated. Every planned sum is below 2^31 (at most
// 255 x 256 x 32,769 when shrinking, 255 x 32,766 + half when enlarging) and
// every quotient at most 256, so the float estimate is within one of the
// quotient and the exact remainder puts it right. No branch, so that loops
// of it vectorise.
inline uint8_t quotient(uint32_t sum, uint32_t divisor, float inverse) {
  auto q = static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(sum)) * inverse);
  const auto r = static_cast<int32_t>(sum - static_cast<uint32_t>(q) * divisor);
  q += r >= static_cast<int32_t>(divisor);
  q -= r < 0;
  return static_cast<uint8_t>(q);
}

// What the plan's form asks: the truncated quotient, or rounded to nearest
// (the sum then holds half the divisor).
inline uint8_t planned_quotient(const ResamplePlan& plan, uint32_t sum, uint32_t divisor, float inverse) {
  const uint8_t q = quotient(sum, divisor, inverse);
  // nearest_quotient's even neighbour for an exact half, without a division.
  const bool half_to_even = plan.rounded && sum == uint32_t{q} * divisor && divisor % 2 == 0 && q % 2 == 1;
  return static_cast<uint8_t>(q - half_to_even);
}

void set_divisor(ResamplePlan* plan, int32_t i, uint32_t divisor) {
  plan->divisor[i] = divisor;
  plan->inverse[i] = 1.0f / static_cast<float>(divisor);
}

// The weight target i gives source sample p (0 outside its span).
uint32_t span_weight(const ResamplePlan& plan, int32_t i, int32_t p) {
  if (plan.kind == ResampleKind::enlarge) {
    uint32_t w = 0;
    if (p == plan.first[i]) w += plan.first_weight[i];
    if (p == plan.tail[i]) w += plan.tail_weight[i];
    return w;
  }
  if (p == plan.first[i]) return plan.first_weight[i];
  if (p > plan.first[i] && p < plan.end[i]) return 256;
  if (p == plan.end[i]) return plan.tail_weight[i];
  return 0;
}

// Spans as fixed runs of taps, each run moved back from the end of the
// source where needed so that it never reads past it.
void lay_out_taps(ResamplePlan* plan, int32_t n, int32_t m) {
  int32_t taps = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t last = plan->tail_weight[i] > 0 ? std::max(plan->tail[i], plan->end[i] - 1) : plan->end[i] - 1;
    taps = std::max(taps, std::max(last, plan->first[i]) - plan->first[i] + 1);
  }
  if (taps > RESAMPLE_MAX_TAPS || taps > n) {
    plan->taps = 0;
    return;
  }
  plan->taps = taps;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t start = std::min(plan->first[i], n - taps);
    plan->tap_start[i] = start;
    for (int32_t k = 0; k < RESAMPLE_MAX_TAPS; ++k)
      plan->tap_weight[static_cast<size_t>(k) * static_cast<size_t>(m) + static_cast<size_t>(i)] = k < taps ? static_cast<uint16_t>(span_weight(*plan, i, start + k)) : 0;
  }
}

// The spans of shrink_by_area, walked once.
void plan_shrink(ResamplePlan* plan, int32_t n, int32_t m) {
  int32_t last = 0;
  uint32_t weight = 256;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t span_end = static_cast<int64_t>(i + 1) * n;
    const auto end = static_cast<int32_t>(span_end / m);
    const auto rem = static_cast<int32_t>(span_end - static_cast<int64_t>(end) * m);
    const uint32_t part = rem == 0 ? 0 : static_cast<uint32_t>(static_cast<int64_t>(rem) * 256 / m);
    plan->first[i] = last;
    plan->first_weight[i] = weight;
    plan->end[i] = end;
    plan->tail_weight[i] = part;
    plan->tail[i] = part == 0 ? last : end;   // a weight of 0 reads a sample in range
    set_divisor(plan, i, weight + 256u * static_cast<uint32_t>(end - last - 1) + part);
    plan->bias[i] = plan->rounded ? plan->divisor[i] / 2 : 0;
    weight = rem == 0 ? 256 : 256 - part;
    last = end;
  }
  plan->factor = n % m == 0 ? n / m : 0;
}

void plan_enlarge(ResamplePlan* plan, int32_t n, int32_t m) {
  const int64_t big_m = m - 1;
  const int64_t big_n = n - 1;
  for (int32_t i = 0; i < m; ++i) {
    plan->bias[i] = static_cast<uint32_t>(big_m / 2);
    const int64_t pos = i * big_n;
    const auto q = static_cast<int32_t>(pos / big_m);
    const auto r = static_cast<uint32_t>(pos % big_m);
    plan->first[i] = q;
    plan->end[i] = q;
    plan->tail[i] = r == 0 ? q : q + 1;   // the last target has no right neighbour
    plan->first_weight[i] = static_cast<uint32_t>(big_m) - r;
    plan->tail_weight[i] = r;
    set_divisor(plan, i, static_cast<uint32_t>(big_m));
  }
}

// A whole factor: every target is the plain mean of `factor` samples,
// 256 x sum / (256 x factor).
template <int FACTOR>
void shrink_whole(const uint8_t* source, uint8_t* target, int32_t m) {
  int32_t i = 0;
#ifdef ZORVEX_SSE2
  if constexpr (FACTOR == 2) {
    // Sixteen targets from 32 samples: even and odd samples as 16-bit lanes.
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    for (; i + 16 <= m; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i + 16));
      const __m128i mean_a = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a, low_bytes), _mm_srli_epi16(a, 8)), 1);
      const __m128i mean_b = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(b, low_bytes), _mm_srli_epi16(b, 8)), 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_packus_epi16(mean_a, mean_b));
    }
  }
#endif
  for (; i < m; ++i) {
    uint32_t sum = 0;
    for (int32_t k = 0; k < FACTOR; ++k) sum += source[i * FACTOR + k];
    target[i] = static_cast<uint8_t>(sum / FACTOR);
  }
}

// The same, rounded to nearest with halves to even (nearest_quotient).
template <int FACTOR>
void shrink_whole_rounded(const uint8_t* __restrict source, uint8_t* __restrict target, int32_t m) {
  for (int32_t i = 0; i < m; ++i) {
    uint32_t sum = 0;
    for (int32_t k = 0; k < FACTOR; ++k) sum += source[i * FACTOR + k];
    uint32_t q = (sum + FACTOR / 2) / FACTOR;
    if constexpr (FACTOR % 2 == 0) q -= (q * FACTOR == sum + FACTOR / 2) & q;   // an exact half, odd: down
    target[i] = static_cast<uint8_t>(q);
  }
}

template <int TAPS>
void run_taps(const ResamplePlan& plan, const uint8_t* source, uint8_t* target) {
  const uint16_t* weights = plan.tap_weight.data();
  for (int32_t i = 0; i < plan.m; ++i) {
    const uint8_t* s = source + plan.tap_start[i];
    uint32_t sum = plan.bias[i];
    for (int32_t k = 0; k < TAPS; ++k) sum += weights[k * plan.m + i] * uint32_t{s[k]};
    target[i] = planned_quotient(plan, sum, plan.divisor[i], plan.inverse[i]);
  }
}

void run_spans(const ResamplePlan& plan, const uint8_t* source, uint8_t* target) {
  for (int32_t i = 0; i < plan.m; ++i) {
    uint32_t middle = 0;
    for (int32_t j = plan.first[i] + 1; j < plan.end[i]; ++j) middle += source[j];
    const uint32_t sum = plan.first_weight[i] * source[plan.first[i]] + (middle << 8) +
                         plan.tail_weight[i] * source[plan.tail[i]] + plan.bias[i];
    target[i] = planned_quotient(plan, sum, plan.divisor[i], plan.inverse[i]);
  }
}

constexpr int32_t COLUMN_LANES = 16;

// Target row i over `lanes` columns starting at x of the block.
template <int32_t LANES>   // 0: `lanes` of them, at most COLUMN_LANES
void column_lanes(const ResamplePlan& plan, int32_t i, const uint8_t* block, int32_t stride, int32_t x,
                  int32_t lanes, uint8_t* result) {
  uint32_t sums[COLUMN_LANES];
  const uint8_t* first = block + static_cast<int64_t>(plan.first[i]) * stride + x;
  const uint8_t* tail = block + static_cast<int64_t>(plan.tail[i]) * stride + x;
  const uint32_t fw = plan.first_weight[i], tw = plan.tail_weight[i];
  for (int32_t k = 0; k < (LANES ? LANES : lanes); ++k) sums[k] = fw * first[k] + tw * tail[k] + plan.bias[i];
  if (plan.kind == ResampleKind::shrink) {
    for (int32_t j = plan.first[i] + 1; j < plan.end[i]; ++j) {
      const uint8_t* middle = block + static_cast<int64_t>(j) * stride + x;
      for (int32_t k = 0; k < (LANES ? LANES : lanes); ++k) sums[k] += uint32_t{middle[k]} << 8;
    }
  }
  const uint32_t d = plan.divisor[i];
  const float inverse = plan.inverse[i];
  for (int32_t k = 0; k < (LANES ? LANES : lanes); ++k) result[k] = planned_quotient(plan, sums[k], d, inverse);
}

#ifdef ZORVEX_SSE2
// The low 32 bits of every lane's product with d.
inline __m128i times(__m128i q, __m128i d) {
  const __m128i even = _mm_mul_epu32(q, d);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(q, 32), d);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// quotient() on four lanes.
inline __m128i quotients(__m128i sum, __m128i d, __m128i d_less_one, __m128 inverse) {
  __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), inverse));
  const __m128i r = _mm_sub_epi32(sum, times(q, d));
  q = _mm_sub_epi32(q, _mm_cmpgt_epi32(r, d_less_one));             // r >= d: one more
  return _mm_add_epi32(q, _mm_cmplt_epi32(r, _mm_setzero_si128()));  // r < 0: one less
}

// column_lanes<COLUMN_LANES> in vector registers: first and tail weighted
// in 16-bit pairs, the middle rows summed in 16 bits (255 x 256 still fits)
// and moved to 32 bits every 256 rows.
void column_lanes_sse2(const ResamplePlan& plan, int32_t i, const uint8_t* block, int32_t stride, int32_t x,
                       uint8_t* __restrict result) {
  const __m128i zero = _mm_setzero_si128();
  auto row = [&](int32_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + static_cast<int64_t>(k) * stride + x));
  };
  const __m128i first = row(plan.first[i]);
  const __m128i tail = row(plan.tail[i]);
  const __m128i f_low = _mm_unpacklo_epi8(first, zero), f_high = _mm_unpackhi_epi8(first, zero);
  const __m128i t_low = _mm_unpacklo_epi8(tail, zero), t_high = _mm_unpackhi_epi8(tail, zero);
  const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(plan.tail_weight[i] << 16 | plan.first_weight[i]));
  const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(plan.bias[i]));
  __m128i sum[4] = {
      _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(f_low, t_low), weights), bias),
      _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(f_low, t_low), weights), bias),
      _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(f_high, t_high), weights), bias),
      _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(f_high, t_high), weights), bias),
  };
  if (plan.kind == ResampleKind::shrink) {
    for (int32_t j = plan.first[i] + 1; j < plan.end[i];) {
      const int32_t stop = std::min(plan.end[i], j + 256);
      __m128i low = zero, high = zero;
      for (; j < stop; ++j) {
        const __m128i middle = row(j);
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(middle, zero));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(middle, zero));
      }
      sum[0] = _mm_add_epi32(sum[0], _mm_slli_epi32(_mm_unpacklo_epi16(low, zero), 8));
      sum[1] = _mm_add_epi32(sum[1], _mm_slli_epi32(_mm_unpackhi_epi16(low, zero), 8));
      sum[2] = _mm_add_epi32(sum[2], _mm_slli_epi32(_mm_unpacklo_epi16(high, zero), 8));
      sum[3] = _mm_add_epi32(sum[3], _mm_slli_epi32(_mm_unpackhi_epi16(high, zero), 8));
    }
  }
  const __m128i d = _mm_set1_epi32(static_cast<int32_t>(plan.divisor[i]));
  const __m128i d_less_one = _mm_set1_epi32(static_cast<int32_t>(plan.divisor[i] - 1));
  const __m128 inverse = _mm_set1_ps(plan.inverse[i]);
  for (auto& s : sum) s = quotients(s, d, d_less_one, inverse);
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(sum[0], sum[1]), _mm_packs_epi32(sum[2], sum[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(result), packed);
}
#endif

}  // namespace

void resample_plan(ResamplePlan* plan, int16_t n, int16_t m, bool rounded) {
  plan->n = n;
  plan->m = m;
  plan->rounded = rounded;
  plan->factor = 0;
  plan->taps = 0;
  if (m > 0 && n > 0 && n != m && n != 1) {
    const auto targets = static_cast<size_t>(m);
    for (auto* table : {&plan->first, &plan->end, &plan->tail, &plan->tap_start}) table->assign(targets, 0);
    for (auto* table : {&plan->first_weight, &plan->tail_weight, &plan->divisor, &plan->bias})
      table->assign(targets, 0);
    plan->inverse.assign(targets, 0.0f);
    plan->tap_weight.assign(targets * RESAMPLE_MAX_TAPS, 0);
  }
  if (m <= 0 || n <= 0) {
    plan->kind = ResampleKind::unplanned;
  } else if (n > m) {
    plan->kind = ResampleKind::shrink;
    plan_shrink(plan, n, m);
    lay_out_taps(plan, n, m);
  } else if (n == m) {
    plan->kind = ResampleKind::copy;
  } else if (n == 1) {
    plan->kind = ResampleKind::replicate;
  } else {
    plan->kind = ResampleKind::enlarge;
    plan_enlarge(plan, n, m);
    lay_out_taps(plan, n, m);
  }
}

void resample_planned(const ResamplePlan& plan, const uint8_t* source, uint8_t* target) {
  const int32_t m = plan.m;
  switch (plan.kind) {
    case ResampleKind::unplanned:
      resample_line(source, plan.n, target, plan.m, plan.rounded);
      return;
    case ResampleKind::copy:
      std::memcpy(target, source, static_cast<size_t>(m));
      return;
    case ResampleKind::replicate:
      std::memset(target, source[0], static_cast<size_t>(m));
      return;
    case ResampleKind::shrink:
    case ResampleKind::enlarge:
      break;
  }
  if (plan.rounded) {
    switch (plan.factor) {
      case 2: return shrink_whole_rounded<2>(source, target, m);
      case 3: return shrink_whole_rounded<3>(source, target, m);
      case 4: return shrink_whole_rounded<4>(source, target, m);
      default: break;
    }
  } else {
    switch (plan.factor) {
      case 2: return shrink_whole<2>(source, target, m);
      case 3: return shrink_whole<3>(source, target, m);
      case 4: return shrink_whole<4>(source, target, m);
      default: break;
    }
  }
  switch (plan.taps) {
    case 1: return run_taps<1>(plan, source, target);
    case 2: return run_taps<2>(plan, source, target);
    case 3: return run_taps<3>(plan, source, target);
    case 4: return run_taps<4>(plan, source, target);
    case 5: return run_taps<5>(plan, source, target);
    case 6: return run_taps<6>(plan, source, target);
    case 7: return run_taps<7>(plan, source, target);
    case 8: return run_taps<8>(plan, source, target);
    default: return run_spans(plan, source, target);
  }
}

// Along rows: each target row is a weighted sum of a few source rows with
// the same weights in every column, so the work runs over contiguous bytes,
// sixteen columns at a time, instead of striding down one column.
void resample_columns(const ResamplePlan& plan, const uint8_t* block, int32_t block_stride, int32_t row_width,
                      uint8_t* out, int32_t out_stride, int32_t x0, int32_t x1, uint8_t* column,
                      uint8_t* out_column) {
  if (x1 <= x0) return;
  const int32_t n = plan.n;
  const int32_t m = plan.m;
  const auto width = static_cast<size_t>(x1 - x0);
  auto out_row = [&](int32_t i) { return out + static_cast<int64_t>(i) * out_stride; };
  switch (plan.kind) {
    case ResampleKind::unplanned:
      for (int32_t x = x0; x < x1; ++x) {
        for (int32_t y = 0; y < n; ++y) column[y] = block[static_cast<int64_t>(y) * block_stride + x];
        resample_line(column, plan.n, out_column, plan.m, plan.rounded);
        for (int32_t y = 0; y < m; ++y) out_row(y)[x] = out_column[y];
      }
      return;
    case ResampleKind::copy:
      for (int32_t i = 0; i < m; ++i) std::memcpy(out_row(i) + x0, block + static_cast<int64_t>(i) * block_stride + x0, width);
      return;
    case ResampleKind::replicate:
      for (int32_t i = 0; i < m; ++i) std::memcpy(out_row(i) + x0, block + x0, width);
      return;
    case ResampleKind::shrink:
    case ResampleKind::enlarge:
      break;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (row_width < COLUMN_LANES) {
      uint8_t result[COLUMN_LANES];
      column_lanes<0>(plan, i, block, block_stride, x0, x1 - x0, result);
      std::memcpy(out_row(i) + x0, result, width);
      continue;
    }
    for (int32_t x = x0; x < x1; x += COLUMN_LANES) {
      // Sixteen whole lanes, moved left at the end of the row. Every lane
      // holds its own column's result, so all sixteen are stored: columns
      // beside the strip get the bytes they get when their strip comes.
      const int32_t lane0 = std::min(x, row_width - COLUMN_LANES);
#ifdef ZORVEX_SSE2
      if (plan.rounded) column_lanes<COLUMN_LANES>(plan, i, block, block_stride, lane0, COLUMN_LANES, out_row(i) + lane0);
      else column_lanes_sse2(plan, i, block, block_stride, lane0, out_row(i) + lane0);
#else
      column_lanes<COLUMN_LANES>(plan, i, block, block_stride, lane0, COLUMN_LANES, out_row(i) + lane0);
#endif
    }
  }
}

namespace {

// The weights target i gives its span: fn(sample place, weight), and the
// divisor they come to.
template <typename Fn>
uint32_t for_span(const ResamplePlan& plan, int32_t i, Fn fn) {
  switch (plan.kind) {
    case ResampleKind::copy: fn(i, 1u); return 1;
    case ResampleKind::replicate: fn(0, 1u); return 1;
    case ResampleKind::enlarge:
      fn(plan.first[i], plan.first_weight[i]);
      if (plan.tail_weight[i]) fn(plan.tail[i], plan.tail_weight[i]);
      return plan.divisor[i];
    case ResampleKind::shrink:
      fn(plan.first[i], plan.first_weight[i]);
      for (int32_t p = plan.first[i] + 1; p < plan.end[i]; ++p) fn(p, 256u);
      if (plan.tail_weight[i]) fn(plan.tail[i], plan.tail_weight[i]);
      return plan.divisor[i];
    case ResampleKind::unplanned: break;
  }
  return 1;
}

// numerator / divisor rounded to nearest, halves to even, without a
// division: the estimate from inverse (numerators stay below 2^53, and
// inverse within a float's precision of 1 / divisor) put right by the
// exact remainder.
inline int64_t nearest_fine(int64_t numerator, int64_t divisor, double inverse) {
  const int64_t biased = numerator + divisor / 2;
  auto q = static_cast<int64_t>(static_cast<double>(biased) * inverse);
  int64_t r = biased - q * divisor;
  while (r < 0) {
    --q;
    r += divisor;
  }
  while (r >= divisor) {
    ++q;
    r -= divisor;
  }
  if (r == 0 && divisor % 2 == 0 && q % 2 == 1) --q;   // an exact half: to the even one
  return q;
}

// A whole factor: 256 x the mean of FACTOR samples, exact for 2 and 4.
template <int FACTOR>
void fine_whole(const uint8_t* __restrict source, uint16_t* __restrict target, int32_t m) {
  for (int32_t i = 0; i < m; ++i) {
    uint32_t sum = 0;
    for (int32_t k = 0; k < FACTOR; ++k) sum += source[i * FACTOR + k];
    uint32_t q = (sum * FINE_ONE + FACTOR / 2) / FACTOR;
    if constexpr (FACTOR % 2 == 0) q -= (q * FACTOR == sum * FINE_ONE + FACTOR / 2) & q;   // an exact half, odd: down
    target[i] = static_cast<uint16_t>(q);
  }
}

}  // namespace

void resample_fine_line(const ResamplePlan& plan, const uint8_t* source, uint16_t* target) {
  if (plan.kind == ResampleKind::unplanned) return;
  if (plan.kind == ResampleKind::copy || plan.kind == ResampleKind::replicate) {
    for (int32_t i = 0; i < plan.m; ++i) target[i] = static_cast<uint16_t>(source[plan.kind == ResampleKind::copy ? i : 0] * FINE_ONE);
    return;
  }
  switch (plan.factor) {
    case 2: return fine_whole<2>(source, target, plan.m);
    case 3: return fine_whole<3>(source, target, plan.m);
    case 4: return fine_whole<4>(source, target, plan.m);
    default: break;
  }
  const auto m = static_cast<size_t>(plan.m);
  for (int32_t i = 0; i < plan.m; ++i) {
    int64_t sum = 0;
    if (plan.taps > 0) {
      // The span's taps (weights of 0 past its end).
      const uint8_t* at = source + plan.tap_start[static_cast<size_t>(i)];
      for (int32_t k = 0; k < plan.taps; ++k) sum += int64_t{plan.tap_weight[static_cast<size_t>(k) * m + static_cast<size_t>(i)]} * at[k];
    } else {
      for_span(plan, i, [&](int32_t p, uint32_t w) { sum += int64_t{w} * source[p]; });
    }
    target[i] = static_cast<uint16_t>(nearest_fine(sum * FINE_ONE, plan.divisor[static_cast<size_t>(i)],
                                                   plan.inverse[static_cast<size_t>(i)]));
  }
}

void resample_fine_row(const ResamplePlan& plan, int32_t i, const uint16_t* block, int32_t width, uint64_t* sums,
                       uint8_t* out) {
  if (plan.kind == ResampleKind::unplanned) return;
  const uint32_t divisor = for_span(plan, i, [](int32_t, uint32_t) {});
  const uint64_t whole = uint64_t{divisor} * FINE_ONE;
  if (uint64_t{divisor} * UINT16_MAX + whole < (uint64_t{1} << 32)) {
    // Spans of up to some 250 rows (the weights come to the divisor):
    // 32-bit sums, and a quotient in two
    // steps, the 256 first (floor(floor(a / 256) / d) is floor(a / 256d)),
    // then by the divisor as the byte passes divide, which vectorises.
    auto* narrow = reinterpret_cast<uint32_t*>(sums);
    std::fill(narrow, narrow + width, 0u);
    for_span(plan, i, [&](int32_t p, uint32_t w) {
      const uint16_t* row = block + static_cast<int64_t>(p) * width;
      for (int32_t x = 0; x < width; ++x) narrow[x] += w * row[x];
    });
    const auto whole32 = static_cast<uint32_t>(whole);
    const float inverse = 1.0f / static_cast<float>(divisor);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t biased = narrow[x] + whole32 / 2;
      const uint32_t q = quotient(biased / FINE_ONE, divisor, inverse);
      // An exact half goes to the even one; no branch.
      const uint32_t half = static_cast<uint32_t>(biased == q * whole32) & q;
      out[x] = static_cast<uint8_t>(q - (half & 1));
    }
    return;
  }
  std::fill(sums, sums + width, uint64_t{0});
  for_span(plan, i, [&](int32_t p, uint32_t w) {
    const uint16_t* row = block + static_cast<int64_t>(p) * width;
    for (int32_t x = 0; x < width; ++x) sums[x] += uint64_t{w} * row[x];
  });
  const auto whole64 = static_cast<int64_t>(whole);
  const double inverse = 1.0 / static_cast<double>(whole64);
  for (int32_t x = 0; x < width; ++x) {
    // The estimate is within one of the quotient: one step puts it right.
    const int64_t biased = static_cast<int64_t>(sums[x]) + whole64 / 2;
    auto q = static_cast<int64_t>(static_cast<double>(biased) * inverse);
    const int64_t r = biased - q * whole64;
    q += (r >= whole64) - (r < 0);
    const bool half = biased == q * whole64 && q % 2 == 1;
    out[x] = static_cast<uint8_t>(q - half);
  }
}
