/*
 * Checks how a palette is chosen from a picture's colours: the bit cube that collects them, the
 * list drawn from it in cube order, and the threshold search that runs when there are more colours
 * than free entries. Most tests write a picture as component files, call histogram_into and read
 * the progress lines to see which passes ran; some hand a list in cube order straight to
 * select_into. watch_progress has to come before a run whose lines are read. Failed and cancelled
 * runs must also leave the arena free.
 */
#include "colour/palette_select.h"

#include <algorithm>
#include <set>

#include "colour/colour_match.h"
#include "colour_fixture.h"

namespace {

using PaletteSelect = ColourTest;

std::vector<Rgb> picture_of(const std::vector<Rgb>& colours, size_t pixels) {
  std::vector<Rgb> out;
  // Goes round the list until the picture is full: 257 colours in 64000 pixels each appear at
  // least 249 times. The list must not be empty, and a colour past the pixel count would never
  // appear.
  for (size_t i = 0; i < pixels; ++i) out.push_back(colours[i % colours.size()]);
  return out;
}

std::vector<Rgb> cube_order(std::vector<Rgb> colours) {
  std::sort(colours.begin(), colours.end(), [](const Rgb& a, const Rgb& b) { return cube_bit(a) < cube_bit(b); });
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  return colours;
}

// n distinct colours spread over the cube.
std::vector<Rgb> distinct_colours(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::set<uint32_t> seen;
  std::vector<Rgb> out;
  // Repeats are drawn again, so the list has exactly n colours, the same ones for the same seed.
  // The cube holds 64 * 64 * 64 = 262144 colours; a larger n would never finish.
  while (int(out.size()) < n) {
    Rgb c{uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
    if (seen.insert(cube_bit(c)).second) out.push_back(c);
  }
  return out;
}

// One step of blue moves the bit by one and one step of red by 4096, so 63, 63, 63 is bit 262143,
// the lowest bit of byte 32767. {1, 0, 0} is set last but listed third, because the list follows
// the bits and not the order of setting.
TEST_F(PaletteSelect, CubeBitsRunFromTheTopBitOfEachByte) {
  std::vector<uint8_t> cube(COLOUR_CUBE_BYTES, 0);
  cube_set(cube.data(), {0, 0, 0});
  EXPECT_EQ(cube[0], 0x80);
  cube_set(cube.data(), {0, 0, 1});
  EXPECT_EQ(cube[0], 0xC0);
  cube_set(cube.data(), {63, 63, 63});
  EXPECT_EQ(cube[32767], 0x01);
  cube_set(cube.data(), {1, 0, 0});   // bit 4096
  EXPECT_EQ(cube[512], 0x80);
  EXPECT_EQ(count_colours(cube.data()), 4);
  std::vector<Rgb> list(4);
  list_colours(cube.data(), list.data());
  EXPECT_EQ(list, (std::vector<Rgb>{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {63, 63, 63}}));
}

TEST_F(PaletteSelect, ListComesOutInCubeOrderWhateverThePixelOrder) {
  std::vector<Rgb> colours = distinct_colours(5000, 3);
  std::vector<uint8_t> cube(COLOUR_CUBE_BYTES, 0);
  for (const Rgb& c : colours) cube_set(cube.data(), c);
  ASSERT_EQ(count_colours(cube.data()), 5000);
  std::vector<Rgb> list(5000);
  list_colours(cube.data(), list.data());
  EXPECT_EQ(list, cube_order(colours));
}

// One colour needs no search, so no pass is announced, and the entries past the last colour keep
// what the palette held before the call.
TEST_F(PaletteSelect, OneColourTakesEntryZeroAndLeavesTheRest) {
  write_components(std::vector<Rgb>(320 * 200, Rgb{12, 34, 56}));
  Palette before;
  std::copy(std::begin(test_palette), std::end(test_palette), before);
  watch_progress();
  ASSERT_EQ(histogram_into(test_palette), 1);
  EXPECT_EQ(test_palette[0], (Rgb{12, 34, 56}));
  for (int i = 1; i < 256; ++i) ASSERT_EQ(test_palette[i], before[i]) << i;
  EXPECT_EQ(lines_starting("1 colors in picture").size(), 1u);
  EXPECT_TRUE(lines_starting("Pass").empty());
  EXPECT_TRUE(arena_all_free());
}

// 256 is the most that fits without a search: the colours are copied in cube order, and neither a
// Pass nor a Final line appears.
TEST_F(PaletteSelect, ExactlyTwoHundredFiftySixColoursAreCopiedInCubeOrder) {
  std::vector<Rgb> colours = distinct_colours(256, 11);
  std::reverse(colours.begin(), colours.end());
  write_components(picture_of(colours, 320 * 200));
  watch_progress();
  ASSERT_EQ(histogram_into(test_palette), 1);
  EXPECT_EQ(std::vector<Rgb>(test_palette, test_palette + 256), cube_order(colours));
  EXPECT_TRUE(lines_starting("Pass").empty());
  EXPECT_TRUE(lines_starting("Final").empty());
}

// One colour more than the palette holds is the smallest case that needs the search. Each entry
// has to be a colour of the picture and no two may be equal, so exactly one of the 257 is left
// out.
TEST_F(PaletteSelect, TwoHundredFiftySevenColoursFillEveryEntryWithDistinctOnes) {
  for (bool reference : {true, false}) {
    colour_use_reference_forms(reference);
    std::vector<Rgb> colours = distinct_colours(257, 5);
    write_components(picture_of(colours, 320 * 200));
    watch_progress();
    ASSERT_EQ(histogram_into(test_palette), 1);
    std::set<uint32_t> in_picture, chosen;
    for (const Rgb& c : colours) in_picture.insert(cube_bit(c));
    for (const Rgb& c : test_palette) {
      EXPECT_TRUE(in_picture.count(cube_bit(c))) << c;
      chosen.insert(cube_bit(c));
    }
    EXPECT_EQ(chosen.size(), 256u);
    EXPECT_FALSE(lines_starting("Pass 1 threshold 50").empty());
    EXPECT_TRUE(arena_all_free());
  }
}

// The search's two ends, seen in its progress lines.
TEST_F(PaletteSelect, SearchEndsAtTheTopWhenEveryPassFills) {
  // A lattice with steps of 10: neighbours are exactly 100 apart, so every
  // threshold below 100 takes all of them and 100 itself takes far fewer.
  std::vector<Rgb> lattice;
  // Seven steps on each axis make 343 colours, and the nesting, red outermost and blue innermost,
  // puts them in cube order already, so the list needs no sort.
  for (int r = 0; r <= 60; r += 10)
    for (int g = 0; g <= 60; g += 10)
      for (int b = 0; b <= 60; b += 10) lattice.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
  for (bool reference : {true, false}) {
    colour_use_reference_forms(reference);
    watch_progress();
    ASSERT_EQ(select_into(lattice.data(), int32_t(lattice.size()), test_palette, 256), 1);
    // A pass that fills moves the lower bound up to its threshold, and the next is halfway to 100,
    // rounded down: (50 + 100) / 2 is 75, then 87, 93, 96, 98 and 99. Nothing lies between 99 and
    // 100, so the search stops there.
    EXPECT_EQ(lines_starting("Pass"),
              (std::vector<std::string>{"Pass 1 threshold 50", "Pass 2 threshold 75", "Pass 3 threshold 87",
                                        "Pass 4 threshold 93", "Pass 5 threshold 96", "Pass 6 threshold 98",
                                        "Pass 7 threshold 99"}));
    EXPECT_EQ(lines_starting("Final"), std::vector<std::string>{"Final Pass threshold 100"});
  }
}

TEST_F(PaletteSelect, SearchEndsAtTheBottomWhenNoPassFills) {
  // Five rows of 64 neighbouring blues: at threshold 1 a pass keeps only
  // every other colour, too few for 256 slots.
  std::vector<Rgb> rows;
  for (int g = 0; g < 5; ++g)
    for (int b = 0; b < 64; ++b) rows.push_back({0, uint8_t(g), uint8_t(b)});
  for (bool reference : {true, false}) {
    colour_use_reference_forms(reference);
    watch_progress();
    // Cleared for each run, so that entries left unfilled would show up as repeated black and not
    // as colours from the run before.
    fill_words(0, test_palette, PALETTE_BYTES / 2);
    ASSERT_EQ(select_into(rows.data(), int32_t(rows.size()), test_palette, 256), 1);
    // A pass that falls short brings the upper bound down to its threshold, and halving with the
    // remainder dropped gives 50, 25, 12, 6, 3, 1.
    EXPECT_EQ(lines_starting("Pass"),
              (std::vector<std::string>{"Pass 1 threshold 50", "Pass 2 threshold 25", "Pass 3 threshold 12",
                                        "Pass 4 threshold 6", "Pass 5 threshold 3", "Pass 6 threshold 1"}));
    EXPECT_EQ(lines_starting("Final"), std::vector<std::string>{"Final Pass threshold 1"});
    // The passes at 0 filled what threshold 1 left: 256 distinct colours of the list.
    std::set<uint32_t> chosen;
    for (const Rgb& c : test_palette) chosen.insert(cube_bit(c));
    EXPECT_EQ(chosen.size(), 256u);
  }
}

// cancel_at_first_pass is given only the line's text, so it reaches the keys through this pointer.
// It must be set before the hook can run, and holds only while the test that owns the keys does.
KeysOnStdin* keyboard = nullptr;

// Presses ESC and answers yes as the first search pass is announced.
void cancel_at_first_pass(const char* text) {
  // The whole line is compared, so no other pass presses the keys. The escape \x1b ends before y,
  // which is no hex digit: the string is ESC, then y.
  if (std::string(text) == "Pass 1 threshold 50") keyboard->press("\x1by");
}

TEST_F(PaletteSelect, CancelAtTheFirstPassFailsAndHoldsNothing) {
  // 1000 colours are more than the palette holds, so the run gets past the histogram and into the
  // search.
  write_components(picture_of(distinct_colours(1000, 9), 320 * 200));
  KeysOnStdin keys;
  keyboard = &keys;
  watch_progress();
  recorder().on_line = cancel_at_first_pass;
  int result = -1;
  std::string out = captured([&] { result = histogram_into(test_palette); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("Stop this compliation?"), std::string::npos) << out;
  EXPECT_EQ(lines_starting("Pass"), std::vector<std::string>{"Pass 1 threshold 50"});
  EXPECT_TRUE(lines_starting("Final").empty());
  for (const auto& s : components().streams) EXPECT_EQ(s.handle, 0);
  EXPECT_TRUE(arena_all_free());
}

TEST_F(PaletteSelect, CancelDuringTheHistogramFailsAndHoldsNothing) {
  write_components(picture_of(distinct_colours(1000, 9), 320 * 200));
  KeysOnStdin keys;
  // The keys wait before the run begins, so the cancel is seen early in the histogram: 0 of 200 is
  // reported, 10 of 200 no longer.
  keys.press("\x1by");
  watch_progress();
  int result = -1;
  std::string out = captured([&] { result = histogram_into(test_palette); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lines_starting("  0 of 200").size(), 1u);
  EXPECT_TRUE(lines_starting(" 10 of 200").empty());
  for (const auto& s : components().streams) EXPECT_EQ(s.handle, 0);
  EXPECT_TRUE(arena_all_free());
}

TEST_F(PaletteSelect, ShortComponentFileNamesItsComponent) {
  for (int component = 0; component < 3; ++component) {
    write_components(picture_of(distinct_colours(300, 2), 320 * 200), 1, component);
    watch_progress();
    int result = -1;
    std::string out = captured([&] { result = histogram_into(test_palette); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find(std::string(component_names[component]) + "\nFile truncated!\n"), std::string::npos) << out;
    // The shortfall is on the last line: all 200 lines were polled.
    EXPECT_EQ(lines_starting("190 of 200").size(), 1u);
    for (const auto& s : components().streams) EXPECT_EQ(s.handle, 0);
    EXPECT_TRUE(arena_all_free());
  }
}

// Reserved entries (/X, /T): the search runs with as many slots as there
// are free entries, its colours go to them in ascending order, the reserved
// ones are black and free ones left over keep what they held.
TEST_F(PaletteSelect, ReservedEntriesAreBlackAndTheFreeOnesTakeTheChoiceInOrder) {
  const PaletteRules rules = rules_reserving({{0, 0}, {240, 255}});
  // Entry 0 and the sixteen from 240 to 255 are reserved, which leaves 239 free entries, 1 to 239;
  // slot k of the choice goes to entry k + 1.
  std::vector<uint8_t> free_index;
  for (int i = 1; i < 240; ++i) free_index.push_back(uint8_t(i));
  for (bool reference : {true, false}) {
    colour_use_reference_forms(reference);
    // Many colours: every free entry is filled as a 239-slot search fills it.
    std::vector<Rgb> colours = distinct_colours(5000, 8);
    write_components(picture_of(colours, 320 * 200));
    ASSERT_EQ(histogram_into(test_palette, &rules), 1);
    std::vector<Rgb> list = cube_order(colours);
    // The same search over 239 slots without rules packs its colours from slot 0, and so gives the
    // order in which the free entries must be filled.
    Palette alone{};
    ASSERT_EQ(select_into(list.data(), int32_t(list.size()), alone, 239), 1);
    for (size_t k = 0; k < free_index.size(); ++k) ASSERT_EQ(test_palette[free_index[k]], alone[k]) << k;
    EXPECT_EQ(test_palette[0], (Rgb{0, 0, 0}));
    for (int i = 240; i < 256; ++i) ASSERT_EQ(test_palette[i], (Rgb{0, 0, 0})) << i;

    // Few colours: they take the first free entries; the rest are as they were.
    std::copy(default_palette, default_palette + 256, test_palette);
    Palette before;
    std::copy(std::begin(test_palette), std::end(test_palette), before);
    colours = distinct_colours(10, 9);
    write_components(picture_of(colours, 320 * 200));
    ASSERT_EQ(histogram_into(test_palette, &rules), 1);
    list = cube_order(colours);
    for (size_t k = 0; k < 10; ++k) ASSERT_EQ(test_palette[free_index[k]], list[k]) << k;
    for (size_t k = 10; k < free_index.size(); ++k) ASSERT_EQ(test_palette[free_index[k]], before[free_index[k]]);
    EXPECT_EQ(test_palette[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(test_palette[255], (Rgb{0, 0, 0}));
    EXPECT_TRUE(arena_all_free());
  }
}

// Pixels whose alpha is below half are no colour of the frame.
TEST_F(PaletteSelect, TransparentPixelsTakeNoPartInTheChoice) {
  const Rgb kept{10, 20, 30}, edge{40, 50, 60}, gone{63, 1, 62};
  std::vector<Rgb> pixels;
  std::vector<uint8_t> alpha;
  // The alphas sit on the edge of the rule: 128 still counts, 127 does not, so two colours are
  // found though three are written.
  for (int i = 0; i < 320 * 200; ++i) {
    const int k = i % 3;
    pixels.push_back(k == 0 ? kept : k == 1 ? edge : gone);
    alpha.push_back(k == 0 ? 255 : k == 1 ? 128 : 127);
  }
  write_components(pixels);
  write_alpha(alpha);
  // No range is reserved, but the transparent entry 0 is, so it turns black and the two colours
  // start at entry 1.
  const PaletteRules rules = rules_reserving({}, 0);
  Palette before;
  std::copy(std::begin(test_palette), std::end(test_palette), before);
  watch_progress();
  ASSERT_EQ(histogram_into(test_palette, &rules, true), 1);
  EXPECT_EQ(lines_starting("2 colors in picture").size(), 1u);
  EXPECT_EQ(test_palette[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(test_palette[1], kept);
  EXPECT_EQ(test_palette[2], edge);
  for (int i = 3; i < 256; ++i) ASSERT_EQ(test_palette[i], before[i]) << i;
  for (const auto& s : components().streams) EXPECT_EQ(s.handle, 0);
  EXPECT_TRUE(arena_all_free());
}

// One palette for a whole animation (/G): the colours of every frame in one
// cube, then the search of a frame over them.
TEST_F(PaletteSelect, ColourUnionChoosesFromTheColoursOfEveryFrame) {
  const std::vector<Rgb> all = distinct_colours(3000, 12);
  // The second and third frames share colours 2000 to 2499. The frames hold 1000 + 1500 + 1000 =
  // 3500 between them, but the cube counts a colour once, hence the 3000 in the progress line.
  const std::vector<std::vector<Rgb>> frames = {{all.begin(), all.begin() + 1000},
                                                {all.begin() + 1000, all.begin() + 2500},
                                                {all.begin() + 2000, all.end()}};
  uint8_t* cube = colour_union_create();
  ASSERT_NE(cube, nullptr);
  for (const auto& colours : frames) {
    write_components(picture_of(colours, 320 * 200));
    // The component files are written anew for each frame, so a frame has to be added to the cube
    // before the next one replaces it.
    ASSERT_EQ(colour_union_add(cube, &components(), FLI_FRAME, test_colour(), test_hooks()), 1);
  }
  watch_progress();
  Palette together{};
  PaletteChoice choice;
  ASSERT_EQ(colour_union_choose(cube, test_colour(), &choice, test_hooks()), 1);
  overlay_choice(choice, together);
  colour_union_free(cube);
  EXPECT_EQ(lines_starting("3000 colors in picture").size(), 1u);
  const std::vector<Rgb> list = cube_order(all);
  Palette expected{};
  ASSERT_EQ(select_into(list.data(), int32_t(list.size()), expected, 256), 1);
  EXPECT_TRUE(std::equal(together, together + 256, expected));
  EXPECT_TRUE(arena_all_free());
}

TEST_F(PaletteSelect, MissingComponentFileIsReportedAndNothingHeld) {
  write_components(std::vector<Rgb>(320 * 200, Rgb{1, 2, 3}));
  // Only the blue file is taken away, after all three were written, so the message must name blue.
  std::remove(components().paths[2].c_str());
  int result = -1;
  std::string out = captured([&] { result = histogram_into(test_palette); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("Sorry, ZORVEX can't find:\nblue\n"), std::string::npos) << out;
  EXPECT_TRUE(arena_all_free());
}

}  // namespace
