#include "picture/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Exact-size heap blocks, so that the sanitizer build sees any read past the
// source or write past the target.
std::vector<uint8_t> resample(const std::vector<uint8_t>& source, int m) {
  auto in = std::make_unique<uint8_t[]>(source.size());
  std::copy(source.begin(), source.end(), in.get());
  auto out = std::make_unique<uint8_t[]>(static_cast<size_t>(m));
  resample_line(in.get(), static_cast<int16_t>(source.size()), out.get(), static_cast<int16_t>(m));
  return std::vector<uint8_t>(out.get(), out.get() + m);
}

struct Case {
  std::vector<uint8_t> source;
  int m;
  std::vector<uint8_t> expected;
};

TEST(ResampleLine, KnownLines) {
  const Case cases[] = {
      {{0, 30, 60, 63}, 3, {7, 44, 62}},   // shrink: shared boundary samples
      {{10, 20, 30}, 2, {13, 26}},         // shrink truncates, never rounds
      {{10, 13}, 3, {10, 12, 13}},         // enlarge rounds to nearest
      {{0, 63}, 4, {0, 21, 42, 63}},
      {{5, 6, 7}, 3, {5, 6, 7}},           // n == m copies
      {{42}, 5, {42, 42, 42, 42, 42}},     // n == 1 replicates
      {{9}, 1, {9}},
      {{255, 255, 255, 255, 255}, 2, {255, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(resample(c.source, c.m), c.expected) << "m = " << c.m;
}

TEST(ResampleLine, EqualSamplesStayEqualWhenShrinking) {
  for (int n : {321, 512, 640, 1920, 32767}) {
    for (uint8_t v : {uint8_t{0}, uint8_t{63}, uint8_t{255}}) {
      const auto out = resample(std::vector<uint8_t>(static_cast<size_t>(n), v), 320);
      EXPECT_EQ(out, std::vector<uint8_t>(320, v)) << n << " samples of " << int(v);
    }
  }
}

// Every source sample weighs 256 in total, so the mean survives shrinking
// up to the truncation of each target sample (less than one step each).
TEST(ResampleLine, ShrinkingKeepsTheMean) {
  std::vector<uint8_t> source(1000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 37) % 64);
  const auto out = resample(source, 320);
  double in_mean = 0, out_mean = 0;
  for (auto v : source) in_mean += v;
  for (auto v : out) out_mean += v;
  in_mean /= static_cast<double>(source.size());
  out_mean /= static_cast<double>(out.size());
  EXPECT_LE(out_mean, in_mean);
  EXPECT_GT(out_mean, in_mean - 1.0);
}

// i * (n - 1) passes 32,767 here: a wrapped position would break the ramp.
TEST(ResampleLine, EnlargingInterpolatesAcrossLongLines) {
  for (auto [n, m] : {std::pair{256, 320}, std::pair{192, 200}, std::pair{200, 32767}}) {
    std::vector<uint8_t> ramp(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ramp[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 255 / (n - 1));
    const auto out = resample(ramp, m);
    EXPECT_EQ(out.front(), ramp.front());
    EXPECT_EQ(out.back(), ramp.back());
    for (int i = 0; i < m; ++i) {
      const double exact = static_cast<double>(i) * (n - 1) / (m - 1) * 255.0 / (n - 1);
      EXPECT_NEAR(out[static_cast<size_t>(i)], exact, 1.5) << n << " to " << m << " at " << i;
    }
  }
}

// The planned forms must give resample_line's bytes exactly: every case
// (shrink, copy, replicate, enlarge, at targets far beyond 320), lengths
// around the ones pictures have, and bytes up to 255 so that the largest
// sums are met.
TEST(ResamplePlan, LinesAndColumnsMatchResampleLine) {
  const std::pair<int, int> sizes[] = {
      {640, 320}, {480, 200}, {1920, 320}, {1080, 200}, {321, 320}, {399, 200}, {201, 200}, {32767, 320},
      {32767, 1},  {2, 1},    {320, 320},  {200, 200},  {1, 320},   {1, 1},     {2, 320},   {192, 200},
      {256, 320}, {319, 320}, {100, 200}, {7, 3},      {3, 7},     {400, 321}, {200, 400}, {5000, 32767},
      {640, 4096}, {4096, 640}, {1920, 1024}, {480, 768}, {2, 4096}, {32767, 4096}};
  std::mt19937 random(7);
  for (auto [n, m] : sizes) {
    SCOPED_TRACE(testing::Message() << n << " to " << m);
    ResamplePlan plan;
    resample_plan(&plan, static_cast<int16_t>(n), static_cast<int16_t>(m));
    EXPECT_NE(plan.kind, ResampleKind::unplanned) << "every length has its plan";
    for (int fill : {0, 1, 2}) {   // noise, all 255, noise in 0..63
     // Narrower and wider than the sixteen columns worked at once.
     for (int width : {5, 37}) {
      // A block of n rows; every column is also a line.
      std::vector<uint8_t> block(static_cast<size_t>(n) * static_cast<size_t>(width));
      for (auto& b : block) b = fill == 1 ? 255 : static_cast<uint8_t>(random() % (fill == 0 ? 256 : 64));
      auto line = std::make_unique<uint8_t[]>(static_cast<size_t>(n));
      auto expected = std::make_unique<uint8_t[]>(static_cast<size_t>(m));
      auto planned = std::make_unique<uint8_t[]>(static_cast<size_t>(m));
      auto out_column = std::make_unique<uint8_t[]>(static_cast<size_t>(m));
      std::vector<uint8_t> columns(static_cast<size_t>(m) * static_cast<size_t>(width), 0xEE);
      // In strips, as the vertical pass runs them between its checks.
      for (int x0 = 0; x0 < width; x0 = x0 == 0 ? 1 : x0 + 10)
        resample_columns(plan, block.data(), width, width, columns.data(), width, x0, std::min(width, x0 == 0 ? 1 : x0 + 10),
                         line.get(), out_column.get());
      for (int x = 0; x < width; ++x) {
        for (int y = 0; y < n; ++y) line[static_cast<size_t>(y)] = block[static_cast<size_t>(y * width + x)];
        resample_line(line.get(), static_cast<int16_t>(n), expected.get(), static_cast<int16_t>(m));
        resample_planned(plan, line.get(), planned.get());
        ASSERT_EQ(std::vector<uint8_t>(planned.get(), planned.get() + m),
                  std::vector<uint8_t>(expected.get(), expected.get() + m)) << "line " << x;
        for (int y = 0; y < m; ++y)
          ASSERT_EQ(columns[static_cast<size_t>(y * width + x)], expected[static_cast<size_t>(y)])
              << "column " << x << " row " << y;
      }
     }
    }
  }
}

}  // namespace

namespace {

std::vector<uint8_t> resample_rounded(const std::vector<uint8_t>& source, int m) {
  std::vector<uint8_t> out(static_cast<size_t>(m));
  resample_line(source.data(), static_cast<int16_t>(source.size()), out.data(), static_cast<int16_t>(m), true);
  return out;
}

TEST(ResampleRounded, KnownLines) {
  const Case cases[] = {
      {{10, 20, 30}, 2, {13, 27}},         // 26.67 rounds up where truncation gives 26
      {{0, 255}, 1, {128}},                // a half rounds up
      {{1, 2}, 1, {2}},
      {{3, 3, 4}, 1, {3}},                 // 3.33
      {{10, 13}, 3, {10, 12, 13}},         // enlarging is unchanged
      {{255, 255, 255, 255, 255}, 2, {255, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(resample_rounded(c.source, c.m), c.expected) << "m = " << c.m;
}

// Planned and unplanned rounding agree for every kind of plan (whole
// factors included, which round by taps), and the result is within half a
// level of the exact area mean, so a picture's mean is kept.
TEST(ResampleRounded, PlannedMatchesLineAndKeepsTheMean) {
  std::mt19937 random(7);
  const int pairs[][2] = {{640, 320}, {480, 200}, {960, 320}, {1000, 320}, {321, 320}, {7, 3}, {200, 320}, {64, 16}};
  for (const auto& pair : pairs) {
    const int n = pair[0], m = pair[1];
    std::vector<uint8_t> line(static_cast<size_t>(n));
    for (auto& v : line) v = static_cast<uint8_t>(random());
    std::vector<uint8_t> expected(static_cast<size_t>(m)), planned(static_cast<size_t>(m));
    resample_line(line.data(), static_cast<int16_t>(n), expected.data(), static_cast<int16_t>(m), true);
    ResamplePlan plan;
    resample_plan(&plan, static_cast<int16_t>(n), static_cast<int16_t>(m), true);
    resample_planned(plan, line.data(), planned.data());
    EXPECT_EQ(planned, expected) << n << " to " << m;
    // Down columns too: the block's columns all hold the line.
    const int width = 40;
    std::vector<uint8_t> block(static_cast<size_t>(n * width)), out(static_cast<size_t>(m * width));
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < width; ++x) block[static_cast<size_t>(y * width + x)] = line[static_cast<size_t>(y)];
    std::vector<uint8_t> column(static_cast<size_t>(n)), out_column(static_cast<size_t>(m));
    resample_columns(plan, block.data(), width, width, out.data(), width, 0, width, column.data(),
                     out_column.data());
    for (int y = 0; y < m; ++y) ASSERT_EQ(out[static_cast<size_t>(y * width + 5)], expected[static_cast<size_t>(y)]);
    if (n > m) {
      double sum_in = 0, sum_out = 0;
      for (uint8_t v : line) sum_in += v;
      for (uint8_t v : expected) sum_out += v;
      EXPECT_NEAR(sum_out / m, sum_in / n, 0.75) << n << " to " << m;
    }
  }
}

// The finer pair of passes rounds once: a picture shrunk both ways comes
// within a hair of its exact area mean, where rounding after each pass is
// up to a level off. 2 x 2 of 1, 2 / 3, 4 is 2.5, a half, so 2 (even); row
// by row, 1.5 and 3.5 round to 2 and 4, whose mean is 3.
TEST(ResampleFine, RoundsOnceAtTheEnd) {
  auto fine = [](const std::vector<uint8_t>& picture, int n_x, int n_y, int m_x, int m_y) {
    ResamplePlan along, down;
    resample_plan(&along, static_cast<int16_t>(n_x), static_cast<int16_t>(m_x), true);
    resample_plan(&down, static_cast<int16_t>(n_y), static_cast<int16_t>(m_y), true);
    std::vector<uint16_t> block(static_cast<size_t>(m_x * n_y));
    for (int y = 0; y < n_y; ++y)
      resample_fine_line(along, picture.data() + y * n_x, block.data() + y * m_x);
    std::vector<uint64_t> sums(static_cast<size_t>(m_x));
    std::vector<uint8_t> out(static_cast<size_t>(m_x * m_y));
    for (int i = 0; i < m_y; ++i) resample_fine_row(down, i, block.data(), m_x, sums.data(), out.data() + i * m_x);
    return out;
  };
  EXPECT_EQ(fine({1, 2, 3, 4}, 2, 2, 1, 1), std::vector<uint8_t>{2});
  // Every kind of plan both ways, against the exact mean of the area a
  // target covers (a box of n / m samples each way, shared at the edges).
  std::mt19937 random(5);
  const int sizes[][4] = {{640, 480, 320, 200}, {7, 5, 3, 2}, {30, 20, 30, 20}, {1, 9, 4, 3}, {5, 6, 10, 4}};
  for (const auto& size : sizes) {
    const int n_x = size[0], n_y = size[1], m_x = size[2], m_y = size[3];
    std::vector<uint8_t> picture(static_cast<size_t>(n_x * n_y));
    for (auto& v : picture) v = static_cast<uint8_t>(random());
    const std::vector<uint8_t> out = fine(picture, n_x, n_y, m_x, m_y);
    if (n_x < m_x || n_x == 1) continue;   // enlarging interpolates: no box to compare with
    auto cover = [](int i, int n, int m, int p) {   // how much of sample p target i covers
      const double a = static_cast<double>(i) * n / m, b = static_cast<double>(i + 1) * n / m;
      return std::max(0.0, std::min(b, p + 1.0) - std::max(a, static_cast<double>(p)));
    };
    for (int i = 0; i < m_y; ++i)
      for (int j = 0; j < m_x; ++j) {
        double sum = 0, weight = 0;
        for (int y = 0; y < n_y; ++y)
          for (int x = 0; x < n_x; ++x) {
            const double w = cover(i, n_y, m_y, y) * cover(j, n_x, m_x, x);
            sum += w * picture[static_cast<size_t>(y * n_x + x)];
            weight += w;
          }
        // Half a level, and what the edges' weights of 1/256 (truncated)
        // move a mean of random samples: rounding after each pass goes a
        // full level off.
        EXPECT_NEAR(out[static_cast<size_t>(i * m_x + j)], sum / weight, 0.75) << n_x << "x" << n_y << " target " << j << "," << i;
      }
  }
}

}  // namespace
