#include "colour/quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "colour/nearest8.h"
#include "colour/palette_matching.h"
#include "colour/weighted_histogram.h"
#include "memory/arena.h"

namespace {

// The quantizer's memory comes from the arena: one of 48 MB for each test
// (an animation's histogram takes 8 MB).
class ArenaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(arena_init_with(3u << 20)); }
};
using Quantizer = ArenaTest;
using WeightedHistogram = ArenaTest;
using PaletteMatching = ArenaTest;

uint32_t packed(const Rgb8& c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

Rgb8 six_bit_colour(std::mt19937& random) {
  return {widen_component(static_cast<uint8_t>(random() % 64)), widen_component(static_cast<uint8_t>(random() % 64)),
          widen_component(static_cast<uint8_t>(random() % 64))};
}

ColourList distinct(ColourList colours) {
  std::sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) { return packed(a.colour) < packed(b.colour); });
  colours.erase(std::unique(colours.begin(), colours.end(),
                            [](const auto& a, const auto& b) { return packed(a.colour) == packed(b.colour); }),
                colours.end());
  return colours;
}

// The weighted squared error of the colours fitted to the entries, and how
// many colours each entry takes.
double fitted_error(const ColourList& colours, const EntryList& entries,
                    std::vector<int>* takers = nullptr) {
  Palette8 palette{};
  bool usable[PALETTE_ENTRIES] = {};
  for (size_t j = 0; j < entries.size(); ++j) {
    palette[j] = entries[j];
    usable[j] = true;
  }
  NearestSearch8 search;
  open_nearest8(&search, palette.data(), usable);
  if (takers) takers->assign(entries.size(), 0);
  double error = 0, weight = 0;
  for (const auto& w : colours) {
    const uint8_t j = nearest8(search, w.colour.red, w.colour.green, w.colour.blue);
    error += double(distance8(palette[j], w.colour.red, w.colour.green, w.colour.blue)) * double(w.count);
    weight += double(w.count);
    if (takers) ++(*takers)[j];
  }
  return error / weight;
}

void expect_on_grid(const EntryList& entries, PaletteGrid grid) {
  for (const Rgb8& e : entries) {
    const Rgb8 snapped = on_grid(grid, e);
    EXPECT_EQ(packed(snapped), packed(e));
  }
}

// The grid of an FLI palette is what players show of a 6-bit entry; a mean
// goes to its nearest level, decided on the exact mean, an exact half to
// the even level (6 lies halfway between levels 1 and 2, shown as 4 and 8;
// 10 between levels 2 and 3). The cells of the frame's colours take halves
// to the lower level, so that each is four values wide.
TEST_F(Quantizer, SixBitGrid) {
  const struct {
    uint64_t sum, count;
    uint8_t six_bit, eight_bit;
  } cases[] = {{0, 1, 0, 0},           {2, 1, 0, 2},           {33, 16, 4, 2},        {127, 1, 125, 127},
               {128, 1, 130, 128},     {130, 1, 130, 130},     {255, 1, 255, 255},    {253 * 2 + 1, 2, 255, 254},
               {6, 1, 8, 6},           {10, 1, 8, 10},         {30, 1, 32, 30},       {34, 1, 32, 34},
               {30 * 1000 + 1, 1000, 32, 30}, {30 * 1000 - 1, 1000, 28, 30}, {6, 3, 0, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(grid_mean(PaletteGrid::six_bit, c.sum, c.count), c.six_bit) << c.sum << "/" << c.count;
    EXPECT_EQ(grid_mean(PaletteGrid::eight_bit, c.sum, c.count), c.eight_bit) << c.sum << "/" << c.count;
  }
  for (const auto& [value, level] : {std::pair{6, 1}, {10, 2}, {30, 7}, {31, 8}, {34, 8}, {35, 9}, {255, 63}})
    EXPECT_EQ(grid_level(static_cast<uint8_t>(value)), level) << value;
  for (const auto& [value, gap] : {std::pair{30, 2}, {31, 1}, {32, 0}, {254, 1}})
    EXPECT_EQ(grid_gap(PaletteGrid::six_bit, static_cast<uint8_t>(value)), gap) << value;
  EXPECT_EQ(grid_gap(PaletteGrid::eight_bit, 30), 0);
}

// A pixel halfway between two entries takes the lower index: the entry on
// the even level comes first, so that halves do not all go down.
TEST_F(Quantizer, HalvesGoToTheEvenLevel) {
  ColourList colours;
  for (uint8_t v : {4, 8, 12}) colours.push_back({{v, 0, 0}, 100});
  EntryList entries;
  quantize(colours, 256, PaletteGrid::six_bit, &entries);
  ASSERT_EQ(entries.size(), 3u);
  auto place = [&](uint8_t red) {
    return std::find_if(entries.begin(), entries.end(), [&](const Rgb8& e) { return e.red == red; }) - entries.begin();
  };
  EXPECT_LT(place(8), place(4));    // 6 lies between levels 1 and 2
  EXPECT_LT(place(8), place(12));   // 10 between levels 2 and 3
}

// A colour halfway between two levels goes the way the mean it stands for
// leans, to the even level when it lies on the half: 30 lies between
// levels 7 and 8 (28 and 32), 34 between 8 and 9 (32 and 36). Where the
// colours outnumber the entries, the cluster's exact mean decides: a
// hundredth above the half takes the upper level.
TEST_F(Quantizer, HalvesGoTheWayTheirColoursLean) {
  const struct {
    uint8_t red;
    int8_t lean;
    uint8_t entry;
  } alone[] = {{30, 0, 32}, {34, 0, 32}, {30, -1, 28}, {34, 1, 36}, {30, 1, 32}, {34, -1, 32}};
  for (const auto& c : alone) {
    ColourList colours;
    colours.push_back({{c.red, 0, 0}, 1000, Lean{c.lean, 0, 0}});
    EntryList entries;
    quantize(colours, 256, PaletteGrid::six_bit, &entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].red, c.entry) << int{c.red} << " leaning " << int{c.lean};
  }
  const struct {
    uint8_t other;
    uint8_t entry;
  } clusters[] = {{35, 32}, {25, 28}};
  for (const auto& c : clusters) {
    ColourList colours;
    colours.push_back({{30, 0, 0}, 1000});
    colours.push_back({{c.other, 0, 0}, 2});
    EntryList entries;
    quantize(colours, 1, PaletteGrid::six_bit, &entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].red, c.entry) << "30 with " << int{c.other};
  }
}

// k distinct colours into k entries come out exact, whatever their counts;
// fewer colours than entries give as many entries.
TEST_F(Quantizer, FewColoursComeOutExact) {
  std::mt19937 random(11);
  for (int k : {1, 7, 200, 256}) {
    ColourList colours;
    std::set<uint32_t> wanted;
    while (static_cast<int>(wanted.size()) < k) {
      const Rgb8 c = six_bit_colour(random);
      if (wanted.insert(packed(c)).second) colours.push_back({c, 1 + random() % 5000});
    }
    for (int entries : {k, 256}) {
      EntryList out;
      quantize(colours, entries, PaletteGrid::six_bit, &out);
      std::set<uint32_t> got;
      for (const Rgb8& e : out) got.insert(packed(e));
      EXPECT_EQ(got, wanted) << k << " colours into " << entries;
      EXPECT_EQ(out.size(), static_cast<size_t>(k));
    }
  }
}

// One colour of a million pixels and a spread of colours of one pixel each:
// the heavy colour gets an entry of its own, exactly, and the spread shares
// the rest instead of being left to one entry.
TEST_F(Quantizer, ClustersOfVeryDifferentCounts) {
  const Rgb8 heavy{widen_component(40), widen_component(10), widen_component(20)};
  ColourList colours{{heavy, 1000000}};
  for (int g = 0; g < 60; ++g)
    colours.push_back({{widen_component(5), widen_component(static_cast<uint8_t>(g)), widen_component(60)}, 1});
  for (int k : {2, 4, 8}) {
    EntryList out;
    quantize(colours, k, PaletteGrid::six_bit, &out);
    ASSERT_EQ(out.size(), static_cast<size_t>(k));
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [&](const Rgb8& e) { return packed(e) == packed(heavy); }), 1);
    std::vector<int> takers;
    fitted_error(colours, out, &takers);
    for (size_t j = 0; j < out.size(); ++j) EXPECT_GT(takers[j], 0) << "entry " << j << " of " << k;
  }
}

// A smooth ramp of more colours than entries: every entry serves, no two
// are alike, and the error is that of even steps, not of a few wide ones.
TEST_F(Quantizer, GradientNeedsEveryEntry) {
  ColourList colours;
  for (int v = 0; v < 256; ++v)
    colours.push_back({{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2)}, 10});
  for (int k : {16, 64}) {
    for (PaletteGrid grid : {PaletteGrid::six_bit, PaletteGrid::eight_bit}) {
      EntryList out;
      quantize(colours, k, grid, &out);
      ASSERT_EQ(out.size(), static_cast<size_t>(k));
      expect_on_grid(out, grid);
      std::set<uint32_t> unique;
      for (const Rgb8& e : out) unique.insert(packed(e));
      EXPECT_EQ(unique.size(), out.size());
      std::vector<int> takers;
      const double error = fitted_error(colours, out, &takers);
      for (int t : takers) EXPECT_GT(t, 0);
      // Even steps of 256 / k along the ramp: a squared error of about
      // 2.25 x step^2 / 12 (the ramp moves in two components and a half).
      const double step = 256.0 / k;
      EXPECT_LT(error, 2.25 * step * step / 12 * 1.6 + 12) << k;
    }
  }
}

// Photograph-like colours: the refinement beats the plain cut it starts
// from, the answer does not depend on the run, and every entry serves.
TEST_F(Quantizer, ManyColoursAllEntriesServeAndRepeat) {
  std::mt19937 random(5);
  std::normal_distribution<double> spread(0, 18);
  ColourList colours;
  for (int i = 0; i < 30000; ++i) {
    const int centre = static_cast<int>(random() % 6);
    auto at = [&](int base) { return static_cast<uint8_t>(std::clamp(base + static_cast<int>(spread(random)), 0, 255)); };
    colours.push_back({{at(40 * centre), at(200 - 30 * centre), at(90 + 25 * centre)}, 1 + random() % 9});
  }
  colours = distinct(colours);
  EntryList first, again;
  quantize(colours, 256, PaletteGrid::six_bit, &first);
  quantize(colours, 256, PaletteGrid::six_bit, &again);
  ASSERT_EQ(first.size(), 256u);
  for (size_t j = 0; j < first.size(); ++j) EXPECT_EQ(packed(first[j]), packed(again[j]));
  expect_on_grid(first, PaletteGrid::six_bit);
  std::vector<int> takers;
  const double error = fitted_error(colours, first, &takers);
  for (size_t j = 0; j < takers.size(); ++j) EXPECT_GT(takers[j], 0) << "entry " << j;
  // A palette that ignores the colours (a 6 x 7 x 6 cube) does far worse.
  EntryList cube;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b)
        cube.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 42), static_cast<uint8_t>(b * 51)});
  const double uniform = fitted_error(colours, cube);
  EXPECT_LT(error, uniform / 4);   // 93 against 557 as made
}

TEST_F(WeightedHistogram, FrameColoursCountPixelsAndLeaveOutClearOnes) {
  const uint8_t red[] = {1, 1, 200, 200, 4, 5};
  const uint8_t green[] = {2, 2, 100, 100, 4, 5};
  const uint8_t blue[] = {3, 3, 50, 50, 4, 3};
  const uint8_t alpha[] = {255, 255, 10, 255, 255, 255};
  ColourList colours;
  frame_colours(red, green, blue, alpha, 6, false, false, &colours);
  uint64_t total = 0;
  for (const auto& w : colours) total += w.count;
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(colours.size(), 4u);
  // In cells: (4,4,4) and (5,5,3) are nearest the same 6-bit levels (1,1,1):
  // one colour, their mean. (1,2,3) is not: 3 is nearer to level 1's 4.
  frame_colours(red, green, blue, nullptr, 6, false, true, &colours);
  ASSERT_EQ(colours.size(), 3u);
  const auto shared = std::find_if(colours.begin(), colours.end(), [](const auto& w) { return w.count == 2 && w.colour.red > 4; });
  ASSERT_NE(shared, colours.end());
  EXPECT_EQ(packed(shared->colour), packed(Rgb8{5, 5, 4}));   // 4.5, 4.5, 3.5 rounded
  // A cell's mean rounded onto the half at its edge leans back into it;
  // one that lies on the half does not lean.
  const uint8_t edge[] = {29, 30, 30, 30, 30, 30};
  frame_colours(edge, edge, edge + 1, nullptr, 5, false, true, &colours);
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(packed(colours[0].colour), packed(Rgb8{30, 30, 30}));
  EXPECT_EQ(colours[0].lean, (Lean{-1, -1, 0}));
  // Six-bit planes are widened as players show them.
  const uint8_t top[] = {63};
  frame_colours(top, top, top, nullptr, 1, true, false, &colours);
  EXPECT_EQ(packed(colours[0].colour), packed(Rgb8{255, 255, 255}));
}

// A frame's cells are its colours added up by cell, in cell order.
TEST_F(WeightedHistogram, CellsAreTheirColoursAddedUpInCellOrder) {
  std::mt19937 random(7);
  const int n = 20000;
  std::vector<uint8_t> red(n), green(n), blue(n), alpha(n);
  for (int i = 0; i < n; ++i) {
    // Near one another, so that most cells hold several colours.
    red[i] = static_cast<uint8_t>(90 + random() % 40);
    green[i] = static_cast<uint8_t>(random() % 24);
    blue[i] = static_cast<uint8_t>(230 + random() % 26);
    alpha[i] = random() % 8 ? 255 : 0;
  }
  struct Sums {
    uint64_t count = 0, sum[3] = {0, 0, 0};
  };
  std::map<uint32_t, Sums> expected;
  ColourList exact, cells;
  {
    frame_colours(red.data(), green.data(), blue.data(), alpha.data(), n, false, false, &exact);
    for (const auto& w : exact) {
      const auto cell = static_cast<uint32_t>(grid_level(w.colour.red) << 12 | grid_level(w.colour.green) << 6 |
                                              grid_level(w.colour.blue));
      Sums& s = expected[cell];
      s.count += w.count;
      s.sum[0] += uint64_t{w.colour.red} * w.count;
      s.sum[1] += uint64_t{w.colour.green} * w.count;
      s.sum[2] += uint64_t{w.colour.blue} * w.count;
    }
  }
  frame_colours(red.data(), green.data(), blue.data(), alpha.data(), n, false, true, &cells);
  ASSERT_EQ(cells.size(), expected.size());
  size_t i = 0;
  for (const auto& [cell, s] : expected) {
    const WeightedColour& w = cells[i++];
    Lean lean{};
    const Rgb8 mean{rounded_mean(s.sum[0], s.count, &lean[0]), rounded_mean(s.sum[1], s.count, &lean[1]),
                    rounded_mean(s.sum[2], s.count, &lean[2])};
    EXPECT_EQ(w.count, s.count) << cell;
    EXPECT_EQ(packed(w.colour), packed(mean)) << cell;
    EXPECT_EQ(w.lean, lean) << cell;
  }
}

// Frames added in any order give the same table.
TEST_F(WeightedHistogram, AnimationHistogramIsOrderFree) {
  std::mt19937 random(2);
  std::vector<ColourList> frames(5);
  for (auto& frame : frames)
    for (int i = 0; i < 500; ++i)
      frame.push_back({{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())},
                       1 + random() % 100});
  AnimationHistogram forward, backward;
  ASSERT_TRUE(forward.open() && backward.open());
  for (size_t f = 0; f < frames.size(); ++f) {
    forward.add(frames[f]);
    backward.add(frames[frames.size() - 1 - f]);
  }
  ColourList a, b;
  forward.colours(&a);
  backward.colours(&b);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(packed(a[i].colour), packed(b[i].colour));
    EXPECT_EQ(a[i].lean, b[i].lean);
    EXPECT_EQ(a[i].count, b[i].count);
  }
}

// With 8-bit entries the animation's colours are kept as they are while
// they are few: colours of one cell stay apart, their counts summed over
// the frames, in any order of adding; past the limit the cells serve, as
// without.
TEST_F(WeightedHistogram, ExactColoursWhileFewThenCells) {
  const ColourList first{WeightedColour({100, 100, 100}, 3), WeightedColour({101, 100, 100}, 4),
                         WeightedColour({7, 8, 9}, 1)};
  const ColourList second{WeightedColour({101, 100, 100}, 5), WeightedColour({100, 101, 100}, 2)};
  const struct {
    Rgb8 colour;
    uint64_t count;
  } wanted[] = {{{7, 8, 9}, 1}, {{100, 100, 100}, 3}, {{100, 101, 100}, 2}, {{101, 100, 100}, 9}};
  for (bool backward : {false, true}) {
    AnimationHistogram histogram;
    ASSERT_TRUE(histogram.open(true));
    histogram.add(backward ? second : first);
    histogram.add(backward ? first : second);
    ColourList colours;
    histogram.colours(&colours);
    ASSERT_EQ(colours.size(), std::size(wanted));
    for (size_t i = 0; i < colours.size(); ++i) {
      EXPECT_EQ(packed(colours[i].colour), packed(wanted[i].colour)) << i;
      EXPECT_EQ(colours[i].count, wanted[i].count) << i;
    }
  }
  // One colour past the limit, over two frames: the cells' colours, as a
  // histogram of cells alone gives them.
  ColourList many, last;
  for (uint32_t v = 0; v < AnimationHistogram::EXACT_COLOURS; ++v)
    many.push_back(WeightedColour({static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}, 1));
  last.push_back(WeightedColour({255, 255, 255}, 1));
  AnimationHistogram exact, cells;
  ASSERT_TRUE(exact.open(true));
  exact.add(many);
  exact.add(last);
  ColourList a, b;
  exact.colours(&a);
  ASSERT_TRUE(cells.open(false));
  cells.add(many);
  cells.add(last);
  cells.colours(&b);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_LT(a.size(), AnimationHistogram::EXACT_COLOURS);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(packed(a[i].colour), packed(b[i].colour));
    EXPECT_EQ(a[i].count, b[i].count);
  }
}

// A cell of the animation lies on a half only where its frames' colours
// do: frames leaning below it make it lean so too.
TEST_F(WeightedHistogram, AnimationCellsKeepTheirFramesLean) {
  const struct {
    int8_t first, second;
    uint8_t red;
    int8_t lean;
  } cases[] = {{0, 0, 30, 0}, {-1, -1, 30, -1}, {-1, 0, 30, -1}, {1, -1, 30, 0}};
  for (const auto& c : cases) {
    AnimationHistogram histogram;
    ASSERT_TRUE(histogram.open());
    histogram.add(ColourList{WeightedColour({30, 30, 30}, 10, Lean{c.first, 0, 0})});
    histogram.add(ColourList{WeightedColour({30, 30, 30}, 10, Lean{c.second, 0, 0})});
    ColourList colours;
    histogram.colours(&colours);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].colour.red, c.red);
    EXPECT_EQ(colours[0].lean[0], c.lean) << int{c.first} << " and " << int{c.second};
  }
}

// The writer's matching: what each pixel shows is its own colour or, in
// still parts, the colour it showed before, within a level; colours the
// palette before holds keep their entries; reserved entries stay; entries
// no pixel takes keep the colours before.
TEST_F(PaletteMatching, KeepsWhatStillServes) {
  Palette previous{};
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    previous[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4), static_cast<uint8_t>(63 - i % 64)};
  PaletteRules rules;
  rules.reserved[255] = true;
  Palette own{};
  own[0] = previous[10];                  // held before at 10
  own[1] = {1, 2, 3};                     // new
  own[2] = {static_cast<uint8_t>(previous[20].red + 1), previous[20].green, previous[20].blue};   // a level off entry 20
  own[3] = {60, 1, 1};                    // new, a level off nothing its pixels held
  own[255] = {0, 0, 0};
  constexpr int W = 10;
  uint8_t pixels[W], before[W];
  const uint8_t indexes[W] = {0, 1, 2, 2, 2, 2, 3, 3, 255, 0};
  const uint8_t held[W] = {10, 10, 20, 20, 20, 20, 30, 40, 255, 10};
  std::copy(indexes, indexes + W, pixels);
  std::copy(held, held + W, before);
  Palette result;
  std::copy(own, own + PALETTE_ENTRIES, result);
  match_to_previous(previous, before, &rules, result, IndexFrame{pixels, W, 1, W});
  EXPECT_EQ(pixels[0], 10);
  EXPECT_EQ(pixels[9], 10);
  EXPECT_EQ(pixels[2], 20);   // four of four pixels held 20: it keeps 20's colour
  EXPECT_EQ(result[20].red, previous[20].red);
  EXPECT_EQ(pixels[8], 255);
  for (int x = 0; x < W; ++x) {
    const Rgb& shown = result[pixels[x]];
    const Rgb& wanted = own[indexes[x]];
    EXPECT_LE(std::abs(shown.red - wanted.red) + std::abs(shown.green - wanted.green) + std::abs(shown.blue - wanted.blue), 1)
        << x;
  }
  int rewritten = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    rewritten += result[i].red != previous[i].red || result[i].green != previous[i].green || result[i].blue != previous[i].blue;
  EXPECT_EQ(rewritten, 3);   // own[1], own[3] and the reserved black
}

// A pixel keeps the entry it held before where that entry shows its own
// colour (the source's) with no more error than the entry its colour was
// matched to; never a reserved entry, never without the source, never
// against a dither (match_quality_frame leaves the source out there).
TEST_F(PaletteMatching, APixelKeepsItsEntryWhereThatLosesNothing) {
  Rgb8 previous[PALETTE_ENTRIES] = {};
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    previous[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  PaletteRules rules;
  rules.reserved[200] = true;
  const struct {
    const char* name;
    uint8_t held;      // the entry the pixel held before
    Rgb8 source;       // its colour now
    bool with_source;
    bool kept;
  } cases[] = {
      {"the old entry is nearer the pixel's colour", 50, {51, 204, 25}, true, true},
      {"farther: the entry matched", 50, {58, 197, 29}, true, false},
      {"a reserved entry is not held, even showing the colour exactly", 200, {200, 55, 100}, true, false},
      {"without the source nothing is held", 50, {51, 204, 25}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame's own palette: one colour, 60 195 30, for both pixels; the
    // second pixel held entry 7 and stays away from the test.
    Rgb8 own[PALETTE_ENTRIES] = {};
    own[0] = {60, 195, 30};
    uint8_t pixels[2] = {0, 0};
    const uint8_t before[2] = {c.held, 7};
    const uint8_t red[2] = {c.source.red, 60}, green[2] = {c.source.green, 195}, blue[2] = {c.source.blue, 30};
    IndexFrame frame{pixels, 2, 1, 2};
    if (c.with_source) {
      frame.source[0] = red;
      frame.source[1] = green;
      frame.source[2] = blue;
    }
    match_to_previous(previous, before, &rules, own, frame);
    const uint8_t matched = pixels[1];
    EXPECT_NE(matched, 7) << "the colour is not entry 7's";
    EXPECT_EQ(pixels[0], c.kept ? c.held : matched);
    if (c.kept) {
      EXPECT_EQ(own[c.held].red, previous[c.held].red) << "the held entry keeps its colour";
      EXPECT_EQ(own[c.held].green, previous[c.held].green);
    }
  }
}

// With 8-bit entries a still colour keeps the entry before and its colour
// within a level of the 6-bit scale (four of 255), and only where its
// entry does not show every pixel exactly: a frame of as many colours as
// entries keeps each of them.
TEST_F(PaletteMatching, EightBitEntriesShowingTheirPixelsExactlyAreNotHeld) {
  Rgb8 previous[PALETTE_ENTRIES] = {};
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    previous[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  const struct {
    const char* name;
    Rgb8 entry;          // the frame's own entry for both pixels, held at 50 before
    Rgb8 source[2];      // the pixels' colours
    bool held;
  } cases[] = {
      {"exact: keeps its own colour", {51, 205, 25}, {{51, 205, 25}, {51, 205, 25}}, false},
      {"a mean a level off the entry before: held", {51, 205, 25}, {{52, 205, 25}, {50, 205, 25}}, true},
      {"a mean four off: held", {54, 205, 25}, {{55, 205, 25}, {53, 205, 25}}, true},
      {"a mean five off: not held", {55, 205, 25}, {{56, 205, 25}, {54, 205, 25}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rgb8 own[PALETTE_ENTRIES] = {};
    own[0] = c.entry;
    uint8_t pixels[2] = {0, 0};
    const uint8_t before[2] = {50, 50};
    const uint8_t red[2] = {c.source[0].red, c.source[1].red};
    const uint8_t green[2] = {c.source[0].green, c.source[1].green};
    const uint8_t blue[2] = {c.source[0].blue, c.source[1].blue};
    IndexFrame frame{pixels, 2, 1, 2};
    frame.source[0] = red;
    frame.source[1] = green;
    frame.source[2] = blue;
    frame.hold_pixels = false;
    match_to_previous(previous, before, nullptr, own, frame);
    EXPECT_EQ(pixels[0], pixels[1]);
    const Rgb8& shown = own[pixels[0]];
    const Rgb8 wanted = c.held ? previous[50] : c.entry;
    EXPECT_EQ(packed(shown), packed(wanted));
    EXPECT_EQ(pixels[0] == 50, c.held);
  }
}

// New colours go to the run of free entries that spans the fewest: the
// colour chunk carries every entry from the first changed to the last.
TEST_F(PaletteMatching, NewColoursTakeTheTightestRunOfFreeEntries) {
  Rgb8 previous[PALETTE_ENTRIES] = {};
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    previous[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i)};
  // The frame keeps the colours of entries 1, 3 and 5 to 252; entries 0, 2,
  // 4 and 253 to 255 are free; three colours are new.
  std::vector<int> kept = {1, 3};
  for (int i = 5; i <= 252; ++i) kept.push_back(i);
  Rgb8 own[PALETTE_ENTRIES] = {};
  std::vector<uint8_t> pixels;
  for (size_t k = 0; k < kept.size(); ++k) {
    own[k] = previous[kept[k]];
    pixels.push_back(static_cast<uint8_t>(k));
  }
  for (int n = 0; n < 3; ++n) {
    own[kept.size() + n] = {7, static_cast<uint8_t>(200 + n), 9};
    pixels.push_back(static_cast<uint8_t>(kept.size() + n));
  }
  const auto width = static_cast<int32_t>(pixels.size());
  match_to_previous(previous, nullptr, nullptr, own, IndexFrame{pixels.data(), width, 1, width});
  for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(pixels[k], kept[k]);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(pixels[kept.size() + n], 253 + n) << "not 0, 2 and 4";
}

}  // namespace
