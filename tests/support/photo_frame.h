// A photograph stand-in shared by the colour tests and benchmarks: smooth
// gradients and a soft shape with sensor noise at 640 x 480, shrunk to
// 320 x 200 by area averaging as the frame pipeline does, in 6-bit
// components: tens of thousands of colours, as a photograph has.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "colour/rgb.h"

namespace test_support {

inline std::vector<Rgb> photo_frame(unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 7.0);
  const int W = 640, H = 480;
  std::vector<double> big(size_t(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double u = x / double(W), v = y / double(H);
      double blob = std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4)) * 12);
      double c[3] = {200 * u + 40 * blob, 180 * v + 60 * blob * u, 120 + 100 * std::sin(6 * u + 3 * v)};
      for (int k = 0; k < 3; ++k) big[(size_t(y) * W + x) * 3 + k] = std::clamp(c[k] + noise(random), 0.0, 255.0);
    }
  std::vector<Rgb> frame;
  for (int fy = 0; fy < 200; ++fy)
    for (int fx = 0; fx < 320; ++fx) {
      double sum[3] = {0, 0, 0}, area = 0;
      int y0 = fy * H / 200, y1 = (fy + 1) * H / 200;
      for (int y = y0; y < y1; ++y)
        for (int x = fx * 2; x < fx * 2 + 2; ++x, ++area)
          for (int k = 0; k < 3; ++k) sum[k] += big[(size_t(y) * W + x) * 3 + k];
      frame.push_back({uint8_t(sum[0] / area / 4), uint8_t(sum[1] / area / 4), uint8_t(sum[2] / area / 4)});
    }
  return frame;
}

}  // namespace test_support
