// One line of byte samples, n in, m out. Shrinking averages areas in 8.8
// fixed point (every source sample carries a weight of 256, shared by its
// fraction between the two target samples a span boundary cuts it into);
// enlarging interpolates linearly with the first and last samples kept.
// Sums and positions are 64-bit: a span of 32,767 samples of 255 at weight
// 256 is close to the 32-bit limit, and i * (n - 1) passes 16 bits at once.
#include "picture/resample.h"

#include <cstring>

namespace {

void shrink_by_area(const uint8_t* source, int64_t n, uint8_t* target, int64_t m) {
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
    target[i] = static_cast<uint8_t>(sum / weights);
  }
}

void enlarge_by_interpolation(const uint8_t* source, int64_t n, uint8_t* target, int64_t m) {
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
      target[i] = static_cast<uint8_t>((source[q + 1] * r + source[q] * (big_m - r) + half) / big_m);
    }
  }
}

}  // namespace

void resample_line(const uint8_t* source, int16_t n, uint8_t* target, int16_t m) {
  if (m <= 0) return;
  if (n <= 0) {  // nothing to sample from: callers never ask, but never read past the source
    std::memset(target, 0, static_cast<size_t>(m));
    return;
  }
  if (n > m) {
    shrink_by_area(source, n, target, m);
  } else if (n == m) {
    std::memcpy(target, source, static_cast<size_t>(m));
  } else if (n == 1) {
    std::memset(target, source[0], static_cast<size_t>(m));
  } else {
    enlarge_by_interpolation(source, n, target, m);
  }
}
