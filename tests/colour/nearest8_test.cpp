#include "colour/nearest8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "memory/arena.h"
#include <vector>

namespace {

// Fitting takes its cache from the arena.
class Fit8 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(arena_init_with(1u << 16)); }
};

uint8_t brute_nearest(const Rgb8* palette, const bool* usable, int r, int g, int b) {
  int best = INT32_MAX, index = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    if (usable && !usable[i]) continue;
    const int d = distance8(palette[i], r, g, b);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return static_cast<uint8_t>(index);
}

// Palettes where the walk has ties to settle, repeated entries, entries on
// one axis only, reserved entries, and only the first few entries usable
// (one, two, five): every answer is the full search's, with a hint far
// off or the answer for a neighbouring colour (the shortcut's case), by
// either way of searching.
TEST(Nearest8, MatchesTheFullSearch) {
  std::mt19937 random(3);
  for (int trial = 0; trial < 18; ++trial) {
    Palette8 palette{};
    bool usable[PALETTE_ENTRIES];
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      const int step = trial % 3 == 0 ? 64 : trial % 3 == 1 ? 16 : 1;   // coarse grids tie often
      palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(random() % 256 / step * step),
                                         static_cast<uint8_t>(trial == 4 ? 0 : random() % 256 / step * step),
                                         static_cast<uint8_t>(random() % 256 / step * step)};
      usable[i] = trial < 6 || random() % 4 != 0;
      if (trial >= 12) usable[i] = i < (trial % 3 == 0 ? 1 : trial % 3 == 1 ? 2 : 5);
    }
    NearestSearch8 search;
    open_nearest8(&search, palette.data(), usable);
    // The walk, and the comparison eight at a time where this machine has it.
    const bool vector = search.vector_compare;
    for (int k = 0; k < 6000; ++k) {
      search.vector_compare = vector && k % 2 == 1;
      const int r = static_cast<int>(random() % 256), g = static_cast<int>(random() % 256),
                b = static_cast<int>(random() % 256);
      // Any hint, a reserved entry's too, leaves the answer as it is.
      const int hint = k / 2 % 2 ? static_cast<int>(random() % 257) - 1
                             : brute_nearest(palette.data(), usable, std::min(r + 1, 255), g, std::max(b - 1, 0));
      ASSERT_EQ(nearest8(search, r, g, b, hint), brute_nearest(palette.data(), usable, r, g, b))
          << "trial " << trial << " colour " << r << "," << g << "," << b << " hint " << hint;
    }
  }
}

TEST(Nearest8, WidensAsPlayersShow) {
  const uint8_t cases[][2] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {62, 251}, {63, 255}};
  for (const auto& c : cases) EXPECT_EQ(widen_component(c[0]), c[1]);
}

struct FrameFixture {
  int32_t width, height;
  std::vector<uint8_t> red, green, blue, alpha;
  FrameFixture(int32_t w, int32_t h) : width(w), height(h) {
    const auto n = static_cast<size_t>(w * h);
    red.resize(n);
    green.resize(n);
    blue.resize(n);
    alpha.assign(n, 255);
  }
  Fit8Input input(bool with_alpha = false) const {
    return {red.data(), green.data(), blue.data(), with_alpha ? alpha.data() : nullptr, width, height};
  }
};

// Reserved entries are never chosen, even when they are exact; pixels of
// low alpha take the transparent entry; without alpha they are fitted.
TEST_F(Fit8, ReservedAndTransparentEntries) {
  Palette8 palette{};
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  PaletteRules rules;
  rules.reserved[100] = rules.reserved[0] = true;
  rules.transparent = 0;
  FrameFixture frame(4, 1);
  const uint8_t greys[] = {100, 0, 50, 255};
  for (int x = 0; x < 4; ++x) frame.red[x] = frame.green[x] = frame.blue[x] = greys[x];
  frame.alpha[2] = 10;
  for (bool dither : {false, true}) {
    std::vector<uint8_t> out(4);
    fit_planes8(frame.input(true), palette.data(), &rules, dither, out.data(), 4);
    EXPECT_EQ(out, (std::vector<uint8_t>{99, 1, 0, 255})) << dither;
    fit_planes8(frame.input(false), palette.data(), &rules, dither, out.data(), 4);
    EXPECT_EQ(out[2], 50) << dither;
  }
}

// A flat colour between two entries: fitted plainly it takes the nearer
// entry everywhere; diffused, the mix of the two keeps its mean.
TEST_F(Fit8, DiffusionKeepsTheMean) {
  Palette8 palette{};
  for (auto& entry : palette) entry = {0, 0, 0};
  palette[1] = {100, 100, 100};
  palette[2] = {200, 200, 200};
  FrameFixture frame(64, 64);
  std::fill(frame.red.begin(), frame.red.end(), 130);
  std::fill(frame.green.begin(), frame.green.end(), 170);
  std::fill(frame.blue.begin(), frame.blue.end(), 150);
  std::vector<uint8_t> out(64 * 64);
  fit_planes8(frame.input(), palette.data(), nullptr, false, out.data(), 64);
  // Both entries lie at the same distance: the lower one takes the tie.
  EXPECT_EQ(std::count(out.begin(), out.end(), 1), 64 * 64);
  fit_planes8(frame.input(), palette.data(), nullptr, true, out.data(), 64);
  double sum = 0;
  for (uint8_t index : out) sum += palette[index].red + palette[index].green + palette[index].blue;
  EXPECT_NEAR(sum / (3.0 * 64 * 64), 150.0, 1.0);
  std::vector<uint8_t> again(64 * 64);
  fit_planes8(frame.input(), palette.data(), nullptr, true, again.data(), 64);
  EXPECT_EQ(out, again);
}

// Flat colours each shown as nearly as the 6-bit grid can by an entry on
// it: with the palette's grid the diffusion leaves them as they are; with a
// palette of no known grid each colour's own rounding, carried along, flips
// pixels to the other entries. A colour no entry shows so still dithers.
TEST_F(Fit8, PixelsTheirEntriesShowNearlyPassNoErrorOn) {
  Palette8 palette{};
  const uint8_t levels[][3] = {{7, 8, 10}, {9, 9, 12}, {5, 6, 8}, {40, 10, 10}};
  for (size_t i = 0; i < 4; ++i)
    palette[i] = {widen_component(levels[i][0]), widen_component(levels[i][1]), widen_component(levels[i][2])};
  for (size_t i = 4; i < palette.size(); ++i) palette[i] = palette[3];
  // (30, 31, 41) is nearest levels (7 or 8, 8, 10): entry 0 is as near as any.
  const Rgb8 flats[] = {{30, 31, 41}, {37, 38, 50}, {22, 25, 33}};
  FrameFixture frame(96, 64);
  for (int32_t p = 0; p < 96 * 64; ++p) {
    const Rgb8& c = flats[(p % 96) / 32];
    frame.red[p] = c.red;
    frame.green[p] = c.green;
    frame.blue[p] = c.blue;
  }
  const std::vector<uint8_t> plain = [&] {
    std::vector<uint8_t> out(96 * 64);
    fit_planes8(frame.input(), palette.data(), nullptr, false, out.data(), 96);
    return out;
  }();
  std::vector<uint8_t> out(96 * 64);
  fit_planes8(frame.input(), palette.data(), nullptr, true, out.data(), 96, PaletteGrid::six_bit);
  EXPECT_EQ(out, plain);
  fit_planes8(frame.input(), palette.data(), nullptr, true, out.data(), 96);
  EXPECT_NE(out, plain);
  // Red 32 lies between the entries' 28 and 36: no entry shows it as
  // nearly as the grid could, and the mix of the two keeps its mean.
  std::fill(frame.red.begin(), frame.red.end(), 32);
  std::fill(frame.green.begin(), frame.green.end(), 34);
  std::fill(frame.blue.begin(), frame.blue.end(), 45);
  fit_planes8(frame.input(), palette.data(), nullptr, true, out.data(), 96, PaletteGrid::six_bit);
  double red = 0;
  for (uint8_t index : out) red += palette[index].red;
  EXPECT_NEAR(red / (96.0 * 64), 32.0, 0.5);
}

// The dither map: over a smooth ramp the weighted dither is the whole one;
// over grain and across edges (steps of 30 and more between neighbours) it
// passes nothing on and the fit is the plain one. Held pixels take their
// entries whatever error comes to them, and pass their own on.
TEST_F(Fit8, TheDitherMapAndHeldPixels) {
  Palette8 palette{};
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    const auto v = static_cast<uint8_t>((i % 16) * 17);
    palette[static_cast<size_t>(i)] = {v, v, static_cast<uint8_t>(i < 16 ? 0 : 255)};
  }
  DitherGuide weighted;
  weighted.weighted = true;
  auto fit = [&](const FrameFixture& frame, bool dither, const DitherGuide* guide) {
    std::vector<uint8_t> out(static_cast<size_t>(frame.width * frame.height));
    fit_planes8(frame.input(), palette.data(), nullptr, dither, out.data(), frame.width, std::nullopt, guide);
    return out;
  };
  FrameFixture ramp(128, 16);
  for (int32_t p = 0; p < 128 * 16; ++p) {
    ramp.red[p] = ramp.green[p] = static_cast<uint8_t>(60 + (p % 128) / 4);   // steps of 0 or 2 (both components)
    ramp.blue[p] = 0;
  }
  // Where the ramp is 76, between the entries 68 and 85, the plain fit
  // takes 68 alone and the weighted dither mixes both, keeping the mean.
  const std::vector<uint8_t> plain = fit(ramp, false, nullptr), mixed = fit(ramp, true, &weighted);
  double sum = 0;
  std::set<uint8_t> plain_entries, mixed_entries;
  for (int y = 0; y < 16; ++y) {
    for (int x = 64; x < 68; ++x) {
      const size_t p = static_cast<size_t>(y * 128 + x);
      plain_entries.insert(plain[p]);
      mixed_entries.insert(mixed[p]);
      sum += palette[mixed[p]].red;
    }
  }
  EXPECT_EQ(plain_entries.size(), 1u);
  EXPECT_GT(mixed_entries.size(), 1u);
  EXPECT_NEAR(sum / 64, 76.0, 3.0);
  FrameFixture grain(64, 16);
  std::mt19937 random(9);
  for (int32_t p = 0; p < 64 * 16; ++p) {
    grain.red[p] = grain.green[p] = static_cast<uint8_t>((p + p / 64) % 2 ? 100 + random() % 20 : 160 + random() % 20);
    grain.blue[p] = 0;
  }
  EXPECT_EQ(fit(grain, true, &weighted), fit(grain, false, nullptr));
  EXPECT_NE(fit(grain, true, nullptr), fit(grain, false, nullptr));
  // Every other pixel of the ramp's first row held on entry 3.
  std::vector<uint8_t> held(128 * 16, 3), mask(128 * 16, 0);
  for (int x = 0; x < 128; x += 2) mask[static_cast<size_t>(x)] = 1;
  DitherGuide holding = weighted;
  holding.held = held.data();
  holding.held_mask = mask.data();
  const std::vector<uint8_t> out = fit(ramp, true, &holding);
  for (int x = 0; x < 128; x += 2) EXPECT_EQ(out[static_cast<size_t>(x)], 3) << x;
  EXPECT_NE(out, fit(ramp, true, &weighted));
}

}  // namespace
