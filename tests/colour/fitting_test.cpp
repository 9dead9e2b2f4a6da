#include "colour/fitting.h"

#include <algorithm>
#include <random>

#include "colour/colour_match.h"
#include "colour_fixture.h"
#include "memory/raster.h"

namespace {

class Fitting : public ColourTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ColourTest::SetUp();
    colour_use_reference_forms(GetParam());
  }
  void TearDown() override {
    next_frame();
    close_fit_cache(&cache_);
    ColourTest::TearDown();
  }
  // One frame's fitting, the error carried on from the frame before.
  int fit_frame(int16_t width, int16_t height, const PaletteRules* rules = nullptr, bool with_alpha = false) {
    next_frame();
    FittedFrame fitted{nullptr, carry_};
    const int result = fit_to_palette(&components(), test_palette, FrameSize{width, height},
                                      test_colour(rules, with_alpha, dither_), &fitted, test_hooks());
    frame_ = fitted.frame;
    carry_ = fitted.carry;
    return result;
  }
  int open_cache() { return open_fit_cache(&cache_, test_palette, chosen_colour_forms()); }
  uint16_t fit(Rgb colour, int n) { return fit_pixel(&cache_, colour, n, dither_, error_); }
  const uint8_t* cache_entry(int e) const { return cache_.entries + e * FIT_CACHE_ENTRY_BYTES; }
  std::vector<uint8_t> rows() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < frame_->height; ++y)
      for (int x = 0; x < frame_->width; ++x) out.push_back(frame_->pixels[y * frame_->bytes_per_row + x]);
    return out;
  }
  void next_frame() {
    raster_free(frame_);
    frame_ = nullptr;
  }

  FitCache cache_;
  bool dither_ = false;
  int16_t error_[3] = {0, 0, 0};
  DitherCarry carry_;
  Raster* frame_ = nullptr;
};

void grey_palette(int step) {
  for (int i = 0; i < 256; ++i) {
    uint8_t v = uint8_t(std::min(63, i * step));
    test_palette[i] = {v, v, v};
  }
}

TEST_P(Fitting, EqualColoursGetEqualIndicesAndRepeatsTheLowestOne) {
  for (auto& e : test_palette) e = {63, 0, 63};
  test_palette[9] = {20, 30, 40};
  test_palette[5] = {20, 30, 40};
  test_palette[7] = {0, 0, 0};
  ASSERT_TRUE(open_cache());
  EXPECT_EQ(fit({20, 30, 40}, 256), 5);
  EXPECT_EQ(fit({20, 30, 40}, 256), 5);   // the cached answer
  EXPECT_EQ(fit({21, 30, 40}, 256), 5);
  EXPECT_EQ(fit({1, 1, 1}, 256), 7);
}

TEST_P(Fitting, ColoursSharingACacheEntryKeepTheirOwnIndices) {
  for (auto& e : test_palette) e = {63, 63, 63};
  test_palette[3] = {1, 2, 3};
  test_palette[4] = {17, 2, 3};
  ASSERT_EQ(fit_cache_entry({1, 2, 3}), 0x123);
  ASSERT_EQ(fit_cache_entry({17, 2, 3}), 0x123);
  for (bool low_first : {true, false}) {
    ASSERT_TRUE(open_cache());
    Rgb first = low_first ? Rgb{1, 2, 3} : Rgb{17, 2, 3};
    Rgb second = low_first ? Rgb{17, 2, 3} : Rgb{1, 2, 3};
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(fit(first, 256), low_first ? 3 : 4);
      EXPECT_EQ(fit(second, 256), low_first ? 4 : 3);
    }
    const uint8_t* entry = cache_entry(0x123);
    EXPECT_EQ(entry[0], 1);
    EXPECT_EQ((Rgb{entry[1], entry[2], entry[3]}), second);
    EXPECT_EQ(entry[4] | entry[5] << 8, low_first ? 4 : 3);
    close_fit_cache(&cache_);
    EXPECT_EQ(cache_.entries, nullptr);
  }
}

TEST_P(Fitting, EveryFrameStartsWithAnEmptyCache) {
  ASSERT_TRUE(open_cache());
  fit({10, 20, 30}, 256);
  close_fit_cache(&cache_);
  ASSERT_TRUE(open_cache());
  for (int i = 0; i < FIT_CACHE_ENTRIES * FIT_CACHE_ENTRY_BYTES; ++i) ASSERT_EQ(cache_.entries[i], 0) << i;
}

TEST_P(Fitting, DitherClampsAndTruncatesTowardZero) {
  dither_ = true;
  struct Case {
    int pixel, error_in;   // every component the same
    int palette_step;      // palette entry i is grey i * step
    int index, error_out;
  } cases[] = {
      {62, +3, 1, 63, 0},   // 65 clamps to 63: nothing left to carry
      {1, -3, 1, 0, 0},     // -2 clamps to 0
      {15, 0, 10, 1, +3},   // +5 carries +3
      {5, 0, 10, 0, +3},    // +5 from entry 0
      {15, -10, 10, 0, +3}, // 5 after the error
      {15, +0, 20, 1, -3},  // 15 is nearer 20 than 0: -5 carries -3
      {11, 0, 10, 1, 0},    // +1 carries nothing
      {9, 0, 10, 1, 0},     // -1 carries nothing
  };
  for (const auto& c : cases) {
    grey_palette(c.palette_step);
    ASSERT_TRUE(open_cache());
    for (auto& e : error_) e = int16_t(c.error_in);
    uint8_t p = uint8_t(c.pixel);
    EXPECT_EQ(fit({p, p, p}, 256), c.index) << c.pixel << " " << c.error_in;
    for (auto e : error_) EXPECT_EQ(e, c.error_out) << c.pixel << " " << c.error_in;
    close_fit_cache(&cache_);
  }
}

TEST_P(Fitting, DitherErrorCarriesAcrossLinesAndFrames) {
  // Greys 0 and 8 only; pixels of 5 alternate between them as the error
  // goes round: 5 -> 8 (-2), 3 -> 0 (+2), 7 -> 8 (0), 5 -> 8 (-2), ...
  for (auto& e : test_palette) e = {0, 0, 0};
  test_palette[1] = {8, 8, 8};
  dither_ = true;
  write_components(std::vector<Rgb>(4, Rgb{5, 5, 5}));   // one pixel a line
  ASSERT_TRUE(fit_frame(1, 4));
  EXPECT_EQ(rows(), (std::vector<uint8_t>{1, 0, 1, 1}));
  ASSERT_TRUE(fit_frame(1, 4));
  EXPECT_EQ(rows(), (std::vector<uint8_t>{0, 1, 1, 0}));

  // Without /D every pixel of 5 is simply nearest to 8.
  dither_ = false;
  ASSERT_TRUE(fit_frame(1, 4));
  EXPECT_EQ(rows(), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_TRUE(arena_span_count() >= 1);
}

TEST_P(Fitting, FrameRasterRowsHoldTheNearestEntries) {
  grey_palette(1);
  std::vector<Rgb> pixels;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pixels.push_back({uint8_t(x % 64), uint8_t(x % 64), uint8_t(x % 64)});
  write_components(pixels);
  watch_progress();
  ASSERT_TRUE(fit_frame(320, 200));
  ASSERT_NE(frame_, nullptr);
  EXPECT_EQ(frame_->x, 0);
  EXPECT_EQ(frame_->y, 0);
  std::vector<uint8_t> got = rows();
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], (i % 320) % 64) << i;
  EXPECT_EQ(lines_starting("Fitting to color map").size(), 1u);
  EXPECT_EQ(lines_starting("190 of 200").size(), 1u);
  next_frame();
  EXPECT_TRUE(arena_all_free());
}

TEST_P(Fitting, ShortComponentFileStopsAtTheLineThatFallsShort) {
  grey_palette(1);
  std::vector<Rgb> pixels(320 * 200, Rgb{7, 7, 7});
  write_components(pixels, 1, 2);   // "blue" one byte short
  int result = -1;
  std::string out = captured([&] { result = fit_frame(320, 200); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find("blue\nFile truncated!\n"), std::string::npos) << out;
  // Rows before the last were fitted; the last was not written.
  std::vector<uint8_t> got = rows();
  EXPECT_EQ(got[198 * 320 + 319], 7);
  next_frame();
  EXPECT_TRUE(arena_all_free());
}

// Reserved entries are never chosen: of equally near free entries the
// lowest wins, and a reserved twin of lower index loses.
TEST_P(Fitting, ReservedEntriesAreNeverChosen) {
  grey_palette(1);
  test_palette[200] = test_palette[20];   // a free twin of a reserved entry
  const PaletteRules rules = rules_reserving({{0, 0}, {20, 20}, {40, 63}});
  std::vector<Rgb> pixels;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pixels.push_back({uint8_t(x % 64), uint8_t(x % 64), uint8_t(x % 64)});
  write_components(pixels);
  ASSERT_TRUE(fit_frame(320, 200, &rules));
  std::vector<uint8_t> got = rows();
  for (size_t i = 0; i < got.size(); ++i) {
    const int grey = int(i % 320) % 64;
    // Entries 64 to 255 are all grey 63 (but 200): for the reserved greys
    // 40 to 63 the free 39 and 64 are nearest, 39 up to 51 where they tie.
    const int want = grey == 0 ? 1 : grey == 20 ? 200 : grey >= 40 ? (grey <= 51 ? 39 : 64) : grey;
    ASSERT_EQ(got[i], want) << "grey " << grey;
  }
}

// A transparent pixel becomes its entry without a search: it leaves the
// cache alone, and the carried error passes over it unchanged.
TEST_P(Fitting, TransparentPixelsLeaveTheCacheAndTheCarryAlone) {
  for (auto& e : test_palette) e = {0, 0, 0};
  test_palette[1] = {8, 8, 8};
  test_palette[2] = {60, 0, 0};
  dither_ = true;
  const PaletteRules rules = rules_reserving({}, 2);
  // Pixels of 5 between transparent ones of another colour: fitted as if
  // the transparent ones were not there (5 -> 8, 3 -> 0, 7 -> 8, 5 -> 8).
  const std::vector<Rgb> pixels = {{5, 5, 5}, {63, 1, 1}, {63, 1, 1}, {5, 5, 5}, {5, 5, 5}, {63, 1, 1}, {5, 5, 5}};
  write_components(pixels);
  write_alpha({255, 0, 127, 128, 255, 3, 200});
  // The line by itself, so that the cache can be looked at afterwards.
  next_frame();
  ASSERT_TRUE(open_component_files(&components(), MAX_COMPONENTS));
  ASSERT_TRUE(open_fit_cache(&cache_, test_palette, chosen_colour_forms(), &rules));
  std::vector<uint8_t> row(7), line(4 * 7);
  ASSERT_TRUE(fit_line(&cache_, &components(), row.data(), 7, line.data(), true, error_, true));
  EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 2, 0, 1, 2, 1}));
  EXPECT_EQ(cache_entry(fit_cache_entry({63, 1, 1}))[0], 0) << "a transparent pixel went through the cache";
  EXPECT_EQ(error_[0], -2);
  close_fit_cache(&cache_);
  close_component_files(&components());
  // The whole stage gives the same, and the same carry.
  ASSERT_TRUE(fit_frame(7, 1, &rules, true));
  EXPECT_EQ(rows(), (std::vector<uint8_t>{1, 2, 2, 0, 1, 2, 1}));
  EXPECT_EQ(carry_.error[0], -2);
}

// A frame fitted with a guessed incoming error and put right with the true
// one is the frame fitted with the true one from the start, pixel for pixel
// and in its outgoing error: with reserved entries, with transparent pixels,
// for carries the guess meets at once, soon, or never.
TEST_P(Fitting, APutRightStartIsTheFrameFittedWithTheTrueCarry) {
  std::mt19937 random(7);
  for (auto& e : test_palette) e = {uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
  const int16_t width = 37, height = 23;
  std::vector<Rgb> pixels;
  std::vector<uint8_t> alpha;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int grain = int(random() % 9) - 4;
      pixels.push_back({uint8_t(std::clamp(x + grain, 0, 63)), uint8_t(std::clamp(y * 2 - grain, 0, 63)),
                        uint8_t(std::clamp(40 + grain, 0, 63))});
      alpha.push_back(uint8_t((x * 7 + y * 3) % 256));
    }
  write_components(pixels);
  write_alpha(alpha);
  std::vector<uint8_t> planes[MAX_COMPONENTS];
  for (int c = 0; c < MAX_COMPONENTS; ++c) planes[c] = test_support::read_file(components().paths[c]);
  const uint8_t* plane[MAX_COMPONENTS] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};

  const PaletteRules reserved = rules_reserving({{0, 15}, {200, 255}});
  const PaletteRules transparent = rules_reserving({{240, 255}}, 3);
  struct Case {
    const char* name;
    const PaletteRules* rules;
    bool with_alpha;
  };
  dither_ = true;
  for (const Case& c : {Case{"all entries", nullptr, false}, Case{"reserved", &reserved, false},
                        Case{"transparent", &transparent, true}}) {
    for (DitherCarry truth : {DitherCarry{}, DitherCarry{{1, 0, 0}}, DitherCarry{{-47, 47, 12}}}) {
      SCOPED_TRACE(testing::Message() << c.name << " carry " << truth.error[0] << "," << truth.error[1] << ","
                                      << truth.error[2]);
      carry_ = truth;
      ASSERT_TRUE(fit_frame(width, height, c.rules, c.with_alpha));
      const std::vector<uint8_t> wanted = rows();
      const DitherCarry wanted_out = carry_;
      carry_ = DitherCarry{};
      ASSERT_TRUE(fit_frame(width, height, c.rules, c.with_alpha));
      DitherCarry out = carry_;
      const int32_t refitted =
          refit_with_true_carry(plane, test_palette, test_colour(c.rules, c.with_alpha, true), {DitherCarry{}, truth},
                                frame_, &out);
      EXPECT_EQ(rows(), wanted);
      EXPECT_TRUE(std::equal(out.error, out.error + 3, wanted_out.error));
      EXPECT_GE(refitted, 0);
      EXPECT_LT(refitted, width * height) << "the runs never agreed on a grainy frame";
      if (truth.error[0] == 0 && truth.error[1] == 0 && truth.error[2] == 0) {
        EXPECT_EQ(refitted, 0);
      }
    }
  }
  next_frame();

  // Greys 0 and 8, pixels of 5 (as above): carries of 0 and +2 never agree
  // within four pixels, and the whole frame is fitted again.
  for (auto& e : test_palette) e = {0, 0, 0};
  test_palette[1] = {8, 8, 8};
  write_components(std::vector<Rgb>(4, Rgb{5, 5, 5}));
  const std::vector<uint8_t> fives(4, 5);
  const uint8_t* grey[MAX_COMPONENTS] = {fives.data(), fives.data(), fives.data(), nullptr};
  carry_ = DitherCarry{{2, 2, 2}};
  ASSERT_TRUE(fit_frame(1, 4));
  const std::vector<uint8_t> wanted = rows();
  const DitherCarry wanted_out = carry_;
  carry_ = DitherCarry{};
  ASSERT_TRUE(fit_frame(1, 4));
  DitherCarry out = carry_;
  EXPECT_EQ(refit_with_true_carry(grey, test_palette, test_colour(nullptr, false, true),
                                  {DitherCarry{}, DitherCarry{{2, 2, 2}}}, frame_, &out),
            4);
  EXPECT_EQ(rows(), wanted);
  EXPECT_TRUE(std::equal(out.error, out.error + 3, wanted_out.error));
}

INSTANTIATE_TEST_SUITE_P(PlainAndFast, Fitting, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "plain" : "fast"; });

using PaletteFile = ColourTest;

TEST_F(PaletteFile, ReadsTheFirst768BytesAndIgnoresTheRest) {
  std::vector<uint8_t> bytes(800);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 64);
  test_support::write_file("MYPAL.PAL", bytes);
  PaletteChoice choice;
  ASSERT_EQ(read_palette_file("mypal.pal", &choice), 1);   // found whatever the case of its letters
  EXPECT_EQ(choice.entries(), 256);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 768, reinterpret_cast<uint8_t*>(choice.colours)));
}

TEST_F(PaletteFile, ShortOrMissingFileIsRefusedWithItsMessage) {
  test_support::write_file("short.pal", std::vector<uint8_t>(767, 1));
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"short.pal", "Invalid palette file\n"},
      {"absent.pal", "Can't open user-defined palette file\n"},
  };
  for (const auto& c : cases) {
    int result = -1;
    PaletteChoice choice;
    std::string out = captured([&] { result = read_palette_file(c.name, &choice); });
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(out, c.message) << c.name;
  }
}

}  // namespace
