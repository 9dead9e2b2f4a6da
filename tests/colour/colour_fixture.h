// Shared set-up of the colour tests: a fresh arena and scratch directory per
// test, component files written from a list of pixels, captured output.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <utility>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "colour/colour_internal.h"
#include "colour/fitting.h"
#include "colour/palette_rules.h"
#include "colour/palette_select.h"
#include "colour/rgb.h"
#include "display/video.h"
#include "driver/cancel_check.h"
#include "memory/arena.h"
#include "memory/blocks.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "support/test_support.h"

inline bool operator==(const Rgb& a, const Rgb& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}

// The palette the colour steps of a test work with, and the frame's
// component files, in the test's scratch directory.
inline Palette test_palette;
inline ComponentFiles& components() {
  static ComponentFiles files({"red", "green", "blue", "alpha"});
  return files;
}

// Writes the three component files of a picture given row after row.
inline void write_components(const std::vector<Rgb>& pixels, long short_by = 0, int short_component = -1) {
  for (int c = 0; c < 3; ++c) {
    std::vector<uint8_t> bytes;
    for (const Rgb& p : pixels) bytes.push_back(c == 0 ? p.red : c == 1 ? p.green : p.blue);
    if (c == short_component) bytes.resize(bytes.size() - size_t(short_by));
    test_support::write_file(components().paths[c], bytes);
  }
}

// Writes the alpha file of the same picture, one byte a pixel.
inline void write_alpha(const std::vector<uint8_t>& alpha) {
  test_support::write_file(components().paths[ALPHA_COMPONENT], alpha);
}

// Rules that reserve the given entries, and make `transparent` (when not
// -1) the entry of transparent pixels, reserved too.
inline PaletteRules rules_reserving(std::initializer_list<std::pair<int, int>> ranges, int transparent = -1) {
  PaletteRules rules;
  for (auto [low, high] : ranges)
    for (int i = low; i <= high; ++i) rules.reserved[i] = true;
  rules.transparent = int16_t(transparent);
  if (transparent >= 0) rules.reserved[transparent] = true;
  return rules;
}

// What the colour steps of a test are told: the chosen forms, and the
// rules and alpha a test gives.
inline ColourSettings test_colour(const PaletteRules* rules = nullptr, bool with_alpha = false, bool dither = false) {
  ColourSettings settings;
  settings.forms = &chosen_colour_forms();
  settings.rules = rules;
  settings.with_alpha = with_alpha;
  settings.dither = dither;
  return settings;
}

template <class F>
std::string captured(F&& f) {
  using Fn = std::remove_reference_t<F>;
  return test_support::capture_stdout([](void* context) { (*static_cast<Fn*>(context))(); }, &f);
}

// Stands in for the console's standard input for the scope of the object, so
// that a test can press keys at a chosen moment (the cancel tests).
class KeysOnStdin {
 public:
  KeysOnStdin() {
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
    writer_ = fds[1];
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
  }
  ~KeysOnStdin() {
    close(writer_);
    dup2(saved_, 0);
    close(saved_);
  }
  void press(const std::string& keys) {
    if (write(writer_, keys.data(), keys.size()) != ssize_t(keys.size())) ADD_FAILURE() << "write failed";
  }

 private:
  int writer_ = -1;
  int saved_ = -1;
};

inline std::size_t arena_span_count() {
  ArenaSpan spans[8];
  return arena_free_spans(spans, 8);
}
inline bool arena_all_free() {
  ArenaSpan spans[2];
  return arena_free_spans(spans, 2) == 1 && spans[0].paragraphs == arena_region_paragraphs();
}

// Progress lines seen while a test runs, whatever the display mode.
inline std::vector<std::string>& progress_lines() {
  static std::vector<std::string> lines;
  return lines;
}

class RecordingObserver final : public FrameObserver {
 public:
  void frame_status() override {}
  void progress_line(int, const char* text) override {
    progress_lines().push_back(text);
    if (on_line) on_line(text);
  }
  void show_tiled(const Raster&) override {}
  void (*on_line)(const char* text) = nullptr;   // for a test that acts at a chosen line
};

inline RecordingObserver& recorder() {
  static RecordingObserver observer;
  return observer;
}
// What the stages of a test are given: the run's cancel check, and the
// recorder once a test watches the progress lines.
inline StageHooks& test_hooks() {
  static StageHooks hooks{run_progress(), nullptr};
  return hooks;
}
inline void watch_progress() {
  progress_lines().clear();
  test_hooks().observer = &recorder();
}
inline std::vector<std::string> lines_starting(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : progress_lines())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// The histogram of the component files and the choice over the palette,
// as a frame makes them.
inline int histogram_into(Rgb* palette, const PaletteRules* rules = nullptr, bool with_alpha = false) {
  PaletteChoice choice;
  const int result = make_histogram(&components(), FLI_FRAME, test_colour(rules, with_alpha), &choice, test_hooks());
  if (result) overlay_choice(choice, palette);
  return result;
}
inline int select_into(const Rgb* list, int32_t count, Rgb* palette, int16_t slots) {
  int16_t entries = 0;
  return select_palette(list, count, palette, slots, chosen_colour_forms(), &entries, test_hooks());
}

class ColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_init_with(60000));
    colour_use_reference_forms(false);
    std::copy(default_palette, default_palette + PALETTE_ENTRIES, test_palette);
  }
  void TearDown() override {
    close_component_files(&components());
    test_hooks().observer = nullptr;
    recorder().on_line = nullptr;
    colour_use_reference_forms(false);
  }
  test_support::ScratchDir dir_;
};
