#include "colour/colour_match.h"

#include "colour_fixture.h"

namespace {

TEST(ColourDistance, SquaredUnweightedSum) {
  struct Case {
    Rgb a, b;
    int expected;
  } cases[] = {
      {{0, 0, 0}, {63, 63, 63}, 11907},
      {{10, 20, 30}, {13, 16, 30}, 25},
      {{13, 16, 30}, {10, 20, 30}, 25},
      {{7, 7, 7}, {7, 7, 7}, 0},
      {{0, 63, 0}, {0, 0, 0}, 3969},
  };
  for (const auto& c : cases) EXPECT_EQ(colour_distance(c.a, c.b), c.expected) << c.a << c.b;
}

// Every case holds for the plain loop and for the processor's fast form.
class ClosestColour : public ::testing::TestWithParam<bool> {
 protected:
  uint8_t closest(const Rgb& colour, const Rgb* palette, int n) const {
    return colour_forms(GetParam()).closest(colour, palette, n);
  }
};

TEST_P(ClosestColour, TiesAndDuplicatesGoToTheLowestIndex) {
  std::vector<Rgb> palette(256, Rgb{63, 0, 0});
  palette[40] = {10, 10, 12};   // distance 4 from (10,10,10)
  palette[30] = {10, 10, 8};    // also 4, lower index
  palette[200] = {10, 10, 8};
  EXPECT_EQ(closest({10, 10, 10}, palette.data(), 256), 30);
  palette[250] = {10, 10, 10};
  palette[100] = {10, 10, 10};
  EXPECT_EQ(closest({10, 10, 10}, palette.data(), 256), 100);
  EXPECT_EQ(closest({10, 10, 10}, palette.data(), 1), 0);
}

TEST_P(ClosestColour, NeverLooksPastTheFirstN) {
  std::vector<Rgb> palette(256, Rgb{0, 0, 0});
  for (int n = 1; n < 256; ++n) {
    palette[n] = {40, 50, 60};   // an exact match just beyond the first n
    EXPECT_LT(closest({40, 50, 60}, palette.data(), n), n);
    palette[n] = {0, 0, 0};
  }
}

TEST_P(ClosestColour, SearchesOnlyAsFarAsTheShortPaletteGoes) {
  // Heap blocks of exactly n entries: the sanitizer build sees any read past them.
  for (int n : {1, 2, 15, 16, 17, 31, 32, 33, 255, 256}) {
    std::vector<Rgb> palette(size_t(n), Rgb{5, 5, 5});
    palette[size_t(n) - 1] = {60, 60, 60};
    EXPECT_EQ(closest({63, 63, 63}, palette.data(), n), n == 1 ? 0 : n - 1) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndFast, ClosestColour, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "plain" : "fast"; });

TEST(ClosestColourForms, BytesAboveSixtyThreeStayExact) {
  // Only an unchecked palette file can hold them; the fast form must still
  // agree with the plain one rather than wrap 16-bit sums.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Palette palette;
    for (auto& e : palette) e = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
    Rgb colour{uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
    PalettePlanes planes;
    planes_from_palette(&planes, palette, 256);
    EXPECT_FALSE(planes.in_range);
    EXPECT_EQ(closest_in_planes(&planes, colour, 256), closest_colour_plain(colour, palette, 256));
  }
  EXPECT_EQ(colour_distance({255, 255, 255}, {0, 0, 0}), 32767);   // saturates, never negative
}

}  // namespace
