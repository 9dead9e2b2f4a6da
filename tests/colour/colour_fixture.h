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
#include "colour/rgb.h"
#include "display/video.h"
#include "driver/run_settings.h"
#include "memory/arena.h"
#include "memory/blocks.h"
#include "picture/component_files.h"
#include "support/test_support.h"

inline bool operator==(const Rgb& a, const Rgb& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}

// Writes the three component files of a picture given row after row.
inline void write_components(const std::vector<Rgb>& pixels, long short_by = 0, int short_component = -1) {
  for (int c = 0; c < 3; ++c) {
    std::vector<uint8_t> bytes;
    for (const Rgb& p : pixels) bytes.push_back(c == 0 ? p.red : c == 1 ? p.green : p.blue);
    if (c == short_component) bytes.resize(bytes.size() - size_t(short_by));
    test_support::write_file(component_path(c), bytes);
  }
}

// Writes the alpha file of the same picture, one byte a pixel.
inline void write_alpha(const std::vector<uint8_t>& alpha) {
  test_support::write_file(component_path(ALPHA_COMPONENT), alpha);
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

class ColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_init_with(60000));
    run_settings = RunSettings{};
    dither_error[0] = dither_error[1] = dither_error[2] = 0;
    colour_use_reference_forms(false);
    load_default_palette();
  }
  void TearDown() override {
    close_fit_cache();
    close_component_files();
    set_colour_progress_observer(nullptr);
    colour_use_reference_forms(false);
  }
  test_support::ScratchDir dir_;
};

// Progress lines seen while a test runs.
inline std::vector<std::string>& progress_lines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void record_progress(int, int, const char* text) { progress_lines().push_back(text); }
inline void watch_progress() {
  progress_lines().clear();
  set_colour_progress_observer(record_progress);
}
inline std::vector<std::string> lines_starting(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : progress_lines())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}
