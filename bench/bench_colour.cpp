// The colour steps, plain forms against fast ones: the nearest-entry
// search, the palette selection of a photograph-like frame, and a frame's
// whole colour work (histogram, selection, fitting) from its component
// files, with and without /D.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "colour/colour_internal.h"
#include "colour/colour_match.h"
#include "colour/fitting.h"
#include "colour/palette_select.h"
#include "display/video.h"
#include "memory/arena.h"
#include "memory/raster.h"
#include "picture/component_files.h"
#include "support/photo_frame.h"

namespace {

struct Setting {
  std::vector<Rgb> frame;
  std::vector<Rgb> list;
  std::string dir;
  ComponentFiles files{{"red", "green", "blue", "alpha"}};
  Setting() {
    arena_init_with(60000);
    frame = test_support::photo_frame();
    std::vector<uint8_t> cube(COLOUR_CUBE_BYTES, 0);
    for (const Rgb& c : frame) cube_set(cube.data(), c);
    list.resize(size_t(count_colours(cube.data())));
    list_colours(cube.data(), list.data());
    char name[] = "/tmp/zorvex-bench-XXXXXX";
    dir = mkdtemp(name);
    if (chdir(dir.c_str()) != 0) std::abort();
    for (int c = 0; c < 3; ++c) {
      std::FILE* f = std::fopen(files.paths[c].c_str(), "wb");
      for (const Rgb& p : frame) std::fputc(c == 0 ? p.red : c == 1 ? p.green : p.blue, f);
      std::fclose(f);
    }
  }
  ~Setting() {
    for (const auto& path : files.paths) std::remove(path.c_str());
    if (chdir("/") == 0) rmdir(dir.c_str());
  }
};

Setting& setting() {
  static Setting s;
  return s;
}

std::vector<Rgb> random_colours() {
  std::mt19937 random(5);
  std::vector<Rgb> out(4096);
  for (auto& c : out) c = {uint8_t(random() % 64), uint8_t(random() % 64), uint8_t(random() % 64)};
  return out;
}

void BM_ClosestPlain(benchmark::State& state) {
  auto colours = random_colours();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(closest_colour_plain(colours[i++ & 4095], default_palette, 256));
}
BENCHMARK(BM_ClosestPlain);

// What a fitting miss costs: the palette is laid out as planes once a frame.
void BM_ClosestPlanes(benchmark::State& state) {
  auto colours = random_colours();
  PalettePlanes planes;
  planes_from_palette(&planes, default_palette, 256);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(closest_in_planes(&planes, colours[i++ & 4095], 256));
  state.SetLabel(closest_colour_form());
}
BENCHMARK(BM_ClosestPlanes);

// The public entry lays the palette out on every call.
void BM_ClosestPublic(benchmark::State& state) {
  auto colours = random_colours();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(closest_colour(colours[i++ & 4095], default_palette, 256));
}
BENCHMARK(BM_ClosestPublic);

void BM_SelectPalette(benchmark::State& state) {
  bool reference = state.range(0) == 0;
  Setting& s = setting();
  colour_use_reference_forms(reference);
  Palette palette;
  int16_t entries = 0;
  for (auto _ : state) {
    select_palette(s.list.data(), int32_t(s.list.size()), palette, 256, chosen_colour_forms(), &entries, StageHooks{});
    benchmark::DoNotOptimize(palette);
  }
  colour_use_reference_forms(false);
  state.SetLabel(std::string(reference ? "plain " : "fast ") + std::to_string(s.list.size()) + " colours");
}
BENCHMARK(BM_SelectPalette)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// The frame's palette: the default one under the frame's choice.
void choose(Setting& s, Rgb* palette) {
  std::copy(default_palette, default_palette + PALETTE_ENTRIES, palette);
  PaletteChoice choice;
  make_histogram(&s.files, FLI_FRAME, ColourSettings{&chosen_colour_forms()}, &choice, StageHooks{});
  overlay_choice(choice, palette);
}

// Fits the frame in the component files as the pipeline does, and drops it.
void fit_frame(Setting& s, const Rgb* palette, bool dither, DitherCarry* carry) {
  FittedFrame fitted{nullptr, *carry};
  fit_to_palette(&s.files, palette, FLI_FRAME, ColourSettings{&chosen_colour_forms(), nullptr, false, dither}, &fitted,
                 StageHooks{});
  *carry = fitted.carry;
  raster_free(fitted.frame);
}

// The fitting alone, from the component files, with /D off (0) and on (1).
void BM_FitFrame(benchmark::State& state) {
  bool reference = state.range(0) == 0;
  Setting& s = setting();
  colour_use_reference_forms(reference);
  const bool dither = state.range(1) != 0;
  Palette palette;
  choose(s, palette);
  DitherCarry carry;
  for (auto _ : state) {
    fit_frame(s, palette, dither, &carry);
  }
  colour_use_reference_forms(false);
  state.SetLabel(std::string(reference ? "plain" : "fast") + (dither ? " /D" : ""));
}
BENCHMARK(BM_FitFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// A frame's whole colour work: histogram from the files, selection, fitting.
void BM_FrameColourWork(benchmark::State& state) {
  bool reference = state.range(0) == 0;
  Setting& s = setting();
  colour_use_reference_forms(reference);
  const bool dither = state.range(1) != 0;
  Palette palette;
  DitherCarry carry;
  for (auto _ : state) {
    choose(s, palette);
    fit_frame(s, palette, dither, &carry);
  }
  colour_use_reference_forms(false);
  state.SetLabel(std::string(reference ? "plain" : "fast") + (dither ? " /D" : ""));
}
BENCHMARK(BM_FrameColourWork)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
