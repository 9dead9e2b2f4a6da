// The fast colour forms against the plain ones: the same inputs must give
// the same palettes, the same indices and the same carried error, bit for
// bit, on random data and on picture-like frames.
#include <algorithm>
#include <cmath>
#include <set>

#include "colour/colour_match.h"
#include "colour/fitting.h"
#include "colour/palette_select.h"
#include "colour_fixture.h"
#include "memory/raster.h"
#include "support/photo_frame.h"

using test_support::photo_frame;

namespace {

using Differential = ColourTest;

Rgb random_colour(std::mt19937& random) {
  return {uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
}

// The colours of a random picture, as list_colours gives them.
std::vector<Rgb> random_list(std::mt19937& random, int pixels, int spread) {
  std::vector<uint8_t> cube(COLOUR_CUBE_BYTES, 0);
  Rgb centre = random_colour(random);
  for (int i = 0; i < pixels; ++i) {
    auto near = [&](int v) { return uint8_t(std::clamp(v + int(random() % (2 * spread + 1)) - spread, 0, 63)); };
    cube_set(cube.data(), {near(centre.red), near(centre.green), near(centre.blue)});
  }
  std::vector<Rgb> list(size_t(count_colours(cube.data())));
  list_colours(cube.data(), list.data());
  return list;
}

struct PassResult {
  std::vector<Rgb> palette;
  int32_t added, remaining;
  int16_t filled;
  size_t scanned;
  bool operator==(const PassResult&) const = default;
};

// The fast pass walks the list itself (bits null) or the list's bit set.
PassResult run_pass(bool fast, const std::vector<Rgb>& list, int16_t prefilled, int32_t slots, int threshold,
                    uint64_t* coverage, const ListBits* bits = nullptr) {
  Palette palette{};
  for (int i = 0; i < prefilled; ++i) palette[i] = list[size_t(i) * 7 % list.size()];
  SelectionState state{list.data(), int32_t(list.size()), prefilled, coverage, bits};
  int32_t added = fast ? threshold_pass_fast(&state, slots, palette, threshold)
                       : threshold_pass_plain(&state, slots, palette, threshold);
  return {std::vector<Rgb>(palette, palette + 256), added, state.remaining, state.filled,
          size_t(state.scan_pos - list.data())};
}

TEST_F(Differential, ClosestColourOnRandomAndRealPalettes) {
  std::mt19937 random(1);
  std::vector<std::vector<Rgb>> palettes;
  palettes.emplace_back(default_palette, default_palette + 256);
  for (int p = 0; p < 6; ++p) {
    std::vector<Rgb> palette(256);
    for (auto& e : palette) e = random_colour(random);
    if (p % 2) {   // many repeats and near-ties
      for (size_t i = 0; i < 256; i += 3) palette[i] = palette[(i * 5) % 17];
    }
    palettes.push_back(palette);
  }
  std::printf("closest_colour form here: %s\n", closest_colour_form());
  for (const char* form : {"avx2", "sse2", "portable"}) {
    if (!closest_colour_use_form(form)) {
      std::printf("this processor has no %s form to test\n", form);
      continue;
    }
    for (const auto& palette : palettes) {
      PalettePlanes planes;
      planes_from_palette(&planes, palette.data(), 256);
      for (int round = 0; round < 3000; ++round) {
        Rgb c = random_colour(random);
        int n = 1 + int(random() % 256);
        uint8_t plain = closest_colour_plain(c, palette.data(), n);
        ASSERT_EQ(closest_in_planes(&planes, c, n), plain) << form << " " << c << " n=" << n;
        ASSERT_EQ(closest_colour(c, palette.data(), n), plain) << form << " " << c << " n=" << n;
      }
    }
  }
  closest_colour_use_form(nullptr);
}

TEST_F(Differential, ThresholdPassesAtEveryReachableThreshold) {
  auto* coverage = static_cast<uint64_t*>(arena_alloc(COVERAGE_BYTES));
  ASSERT_NE(coverage, nullptr);
  auto* bits = static_cast<ListBits*>(arena_alloc(sizeof(ListBits)));
  ASSERT_NE(bits, nullptr);
  auto same = [&](const std::vector<Rgb>& list, int t, int16_t prefilled, int32_t room) {
    int32_t slots = room - prefilled;   // as the fill-up passes ask
    EXPECT_TRUE(list_bits_from(bits, list.data(), int32_t(list.size())));
    PassResult plain = run_pass(false, list, prefilled, slots, t, coverage);
    bool all_same = true;
    // The balls are marked in the processor form of the nearest-entry search.
    for (const char* form : {"avx2", "portable"}) {
      if (!closest_colour_use_form(form)) continue;
      for (const ListBits* walk : {static_cast<const ListBits*>(nullptr), static_cast<const ListBits*>(bits)}) {
        PassResult fast = run_pass(true, list, prefilled, slots, t, coverage, walk);
        EXPECT_TRUE(fast == plain) << form << " threshold " << t << " prefilled " << prefilled << " slots "
                                   << slots << " colours " << list.size() << (walk ? " by words" : " by colours");
        all_same = all_same && fast == plain;
      }
    }
    closest_colour_use_form(nullptr);
    return all_same;
  };
  std::mt19937 random(2);
  // With 256 slots the search stays within 0 .. 100 and the fill-ups below it.
  for (const auto& list : {random_list(random, 4000, 31), random_list(random, 20000, 8), random_list(random, 1500, 3)})
    for (int t = -1; t <= 130; ++t)
      for (int16_t prefilled : {int16_t(0), int16_t(100)})
        if (!same(list, t, prefilled, 256)) return;
  // Fewer than 128 slots start from 3969: every threshold up to 400, a sweep
  // beyond, and the far end.
  std::set<int> wide;
  for (int t = 0; t <= 400; ++t) wide.insert(t);
  for (int t = 401; t <= 3969; t += 13) wide.insert(t);
  wide.insert({2009, 3969, 11907, 20000});
  std::vector<Rgb> list = random_list(random, 3000, 31);
  for (int t : wide)
    for (int32_t room : {127, 40})
      if (!same(list, t, 0, room)) return;
  arena_free(bits);
  arena_free(coverage);
}

TEST_F(Differential, WholeSelectionOnRandomListsAndSlotCounts) {
  std::mt19937 random(3);
  for (int round = 0; round < 12; ++round) {
    std::vector<Rgb> list = random_list(random, 500 + int(random() % 30000), 2 + int(random() % 32));
    for (int16_t slots : {int16_t(256), int16_t(200), int16_t(128), int16_t(127), int16_t(16)}) {
      if (int32_t(list.size()) <= slots) continue;
      Palette plain, fast;
      for (int i = 0; i < 256; ++i) plain[i] = fast[i] = default_palette[i];
      colour_use_reference_forms(true);
      ASSERT_EQ(select_into(list.data(), int32_t(list.size()), plain, slots), 1);
      colour_use_reference_forms(false);
      ASSERT_EQ(select_into(list.data(), int32_t(list.size()), fast, slots), 1);
      ASSERT_TRUE(std::equal(plain, plain + 256, fast)) << "colours " << list.size() << " slots " << slots;
    }
  }
  EXPECT_TRUE(arena_all_free());
}

// Only a list in strictly ascending cube order can be scanned as bits; any
// other list (a caller's own order, repeats) takes the pass colour by colour
// and must still give the plain palette.
TEST_F(Differential, ListsOutOfCubeOrderGiveThePlainPalette) {
  std::mt19937 random(6);
  const std::vector<Rgb> sorted = random_list(random, 20000, 12);
  auto* bits = static_cast<ListBits*>(arena_alloc(sizeof(ListBits)));
  ASSERT_NE(bits, nullptr);
  EXPECT_TRUE(list_bits_from(bits, sorted.data(), int32_t(sorted.size())));
  std::vector<Rgb> shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<Rgb> repeats = sorted;
  repeats.insert(repeats.begin() + 500, repeats[499]);
  std::vector<Rgb> reversed(sorted.rbegin(), sorted.rend());
  for (const auto& list : {shuffled, repeats, reversed}) {
    EXPECT_FALSE(list_bits_from(bits, list.data(), int32_t(list.size())));
    Palette plain{}, fast{};
    colour_use_reference_forms(true);
    ASSERT_EQ(select_into(list.data(), int32_t(list.size()), plain, 256), 1);
    colour_use_reference_forms(false);
    ASSERT_EQ(select_into(list.data(), int32_t(list.size()), fast, 256), 1);
    EXPECT_TRUE(std::equal(plain, plain + 256, fast));
  }
  arena_free(bits);
  EXPECT_TRUE(arena_all_free());
}

// A whole frame's colour work, palette choice and fitting, from the
// component files: the result of each form.
struct FrameResult {
  std::vector<Rgb> palette;
  std::vector<uint8_t> pixels;
  std::vector<int16_t> error;
  bool operator==(const FrameResult&) const = default;
};

// The frame in the component files fitted to `palette`: its pixels and the
// outgoing carry (the palette is the caller's to record).
FrameResult fit_components(const Rgb* palette, const ColourSettings& settings, DitherCarry carry) {
  FrameResult r;
  FittedFrame fitted{nullptr, carry};
  EXPECT_EQ(fit_to_palette(&components(), palette, FLI_FRAME, settings, &fitted, test_hooks()), 1);
  Raster* frame = fitted.frame;
  carry = fitted.carry;
  if (!frame) return r;
  r.pixels.assign(frame->pixels, frame->pixels + FLI_FRAME.pixels());
  r.error.assign(carry.error, carry.error + 3);
  raster_free(frame);
  return r;
}

FrameResult colour_work(bool reference, bool dither, const int16_t* error_in) {
  colour_use_reference_forms(reference);
  DitherCarry carry;
  std::copy(error_in, error_in + 3, carry.error);
  std::copy(default_palette, default_palette + 256, test_palette);
  EXPECT_EQ(histogram_into(test_palette), 1);
  FrameResult r = fit_components(test_palette, ColourSettings{&colour_forms(reference), nullptr, false, dither}, carry);
  r.palette.assign(test_palette, test_palette + 256);
  return r;
}

TEST_F(Differential, PictureLikeFramesGiveTheSamePaletteAndPixels) {
  for (unsigned seed : {1u, 2u}) {
    std::vector<Rgb> frame = photo_frame(seed);
    write_components(frame);
    const int16_t error_in[3] = {-2, 1, 3};
    for (bool dither : {false, true}) {
      FrameResult plain = colour_work(true, dither, error_in);
      FrameResult fast = colour_work(false, dither, error_in);
      EXPECT_TRUE(plain == fast) << "seed " << seed << " dither " << dither;
    }
    std::set<uint32_t> colours;
    for (const Rgb& c : frame) colours.insert(cube_bit(c));
    std::printf("picture-like frame %u: %zu colours\n", seed, colours.size());
  }
  EXPECT_TRUE(arena_all_free());
}

TEST_F(Differential, FittingOnRandomAndRepeatingPalettes) {
  std::mt19937 random(4);
  for (int round = 0; round < 6; ++round) {
    for (auto& e : test_palette) e = random_colour(random);
    if (round % 2)   // long runs of one entry: ties everywhere
      for (int i = 0; i < 256; ++i) test_palette[i] = test_palette[(i / 40) * 3];
    if (round == 5) test_palette[17] = {200, 7, 7};   // a stray byte of a palette file
    std::vector<Rgb> pixels(30000);
    for (auto& p : pixels) p = random_colour(random);
    for (bool dither : {false, true}) {
      std::vector<uint16_t> got[2];
      int16_t error[2][3];
      for (int form = 0; form < 2; ++form) {
        std::fill(error[form], error[form] + 3, 0);
        FitCache cache;
        ASSERT_TRUE(open_fit_cache(&cache, test_palette, colour_forms(form == 0)));
        for (const Rgb& p : pixels) got[form].push_back(fit_pixel(&cache, p, 256, dither, error[form]));
        for (const Rgb& p : pixels) got[form].push_back(fit_pixel(&cache, p, 100, dither, error[form]));
        close_fit_cache(&cache);
      }
      EXPECT_EQ(got[0], got[1]) << "round " << round << " dither " << dither;
      EXPECT_TRUE(std::equal(error[0], error[0] + 3, error[1]));
    }
  }
  EXPECT_TRUE(arena_all_free());
}

// The grid's tables and the fitting that skips the cache's probe, in every
// processor form, on palettes that make few and many candidates a cell:
// the frame's own, a short palette padded with one colour (a palette file
// of 16 colours), a grey ramp that photographs' colours lie far from.
TEST_F(Differential, FittingAFrameInEveryFormOnPalettesOfFewAndManyCandidates) {
  write_components(photo_frame(2));
  std::vector<std::vector<Rgb>> palettes;
  colour_use_reference_forms(false);
  ASSERT_EQ(histogram_into(test_palette), 1);
  palettes.emplace_back(test_palette, test_palette + 256);
  std::vector<Rgb> padded(256, Rgb{0, 0, 0});
  for (int i = 0; i < 16; ++i) padded[size_t(i) * 3] = palettes[0][size_t(i) * 16];
  palettes.push_back(padded);
  std::vector<Rgb> greys(256);
  for (int i = 0; i < 256; ++i) greys[size_t(i)] = {uint8_t(i / 4), uint8_t(i / 4), uint8_t(i / 4)};
  palettes.push_back(greys);
  auto fit = [&](bool reference, const std::vector<Rgb>& palette, bool dither) {
    DitherCarry carry;
    carry.error[0] = -1;
    carry.error[1] = 2;
    return fit_components(palette.data(), ColourSettings{&colour_forms(reference), nullptr, false, dither}, carry);
  };
  for (const char* form : {"avx2", "sse2", "portable"}) {
    if (!closest_colour_use_form(form)) continue;
    for (size_t p = 0; p < palettes.size(); ++p)
      for (bool dither : {false, true})
        ASSERT_TRUE(fit(true, palettes[p], dither) == fit(false, palettes[p], dither))
            << form << " palette " << p << " dither " << dither;
  }
  closest_colour_use_form(nullptr);
  EXPECT_TRUE(arena_all_free());
}

// Reserved entries (/X) and transparent pixels (/T): the fast searches over
// the free entries (planes, near grid, every processor form) against the
// plain loop that skips the reserved ones, with and without /D.
TEST_F(Differential, ReservedEntriesAndTransparentPixelsFitTheSameInEveryForm) {
  std::mt19937 random(5);
  const std::vector<Rgb> frame = photo_frame(1);
  std::vector<uint8_t> alpha(frame.size());
  for (size_t i = 0; i < alpha.size(); ++i)   // scattered runs of transparent pixels
    alpha[i] = uint8_t((i / 320 + (i % 320) / 5) % 7 == 0 ? random() % 128 : 128 + random() % 128);
  write_components(frame);
  write_alpha(alpha);

  std::vector<std::vector<Rgb>> palettes;
  palettes.emplace_back(default_palette, default_palette + 256);
  colour_use_reference_forms(false);
  std::copy(default_palette, default_palette + 256, test_palette);
  ASSERT_EQ(histogram_into(test_palette), 1);   // the frame's own palette
  palettes.emplace_back(test_palette, test_palette + 256);
  std::vector<Rgb> repeats(256);
  for (size_t i = 0; i < 256; ++i) repeats[i] = palettes[1][(i / 3) * 3];   // twins at every step
  palettes.push_back(repeats);

  std::vector<PaletteRules> rule_sets = {rules_reserving({{0, 0}, {240, 255}}),
                                         rules_reserving({{0, 100}, {102, 254}}, 255),
                                         rules_reserving({{30, 30}, {60, 60}, {90, 95}}, 7)};
  PaletteRules every_other;
  for (int i = 0; i < 256; i += 2) every_other.reserved[i] = true;
  rule_sets.push_back(every_other);

  auto fit = [&](bool reference, const std::vector<Rgb>& palette, const PaletteRules& rules, bool dither,
                 bool with_alpha) {
    ColourSettings settings;
    settings.forms = &colour_forms(reference);
    settings.rules = &rules;
    settings.with_alpha = with_alpha;
    settings.dither = dither;
    return fit_components(palette.data(), settings, DitherCarry{});
  };
  for (const char* form : {"avx2", "sse2", "portable"}) {
    if (!closest_colour_use_form(form)) continue;
    for (size_t p = 0; p < palettes.size(); ++p)
      for (size_t r = 0; r < rule_sets.size(); ++r)
        for (bool dither : {false, true})
          for (bool with_alpha : {false, true}) {
            const PaletteRules& rules = rule_sets[r];
            if (with_alpha && rules.transparent < 0) continue;
            FrameResult plain = fit(true, palettes[p], rules, dither, with_alpha);
            FrameResult fast = fit(false, palettes[p], rules, dither, with_alpha);
            ASSERT_TRUE(plain == fast) << form << " palette " << p << " rules " << r << " dither " << dither
                                       << " alpha " << with_alpha;
            for (size_t i = 0; i < plain.pixels.size(); ++i) {
              const uint8_t index = plain.pixels[i];
              const bool transparent = with_alpha && alpha[i] < ALPHA_OPAQUE_FROM;
              if (transparent) ASSERT_EQ(index, rules.transparent) << i;
              else ASSERT_FALSE(rules.reserved[index]) << "pixel " << i << " took reserved entry " << int(index);
            }
          }
  }
  closest_colour_use_form(nullptr);
  EXPECT_TRUE(arena_all_free());
}

}  // namespace
