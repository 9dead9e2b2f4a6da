// Whole runs of the program on fixed picture sequences, checked against a
// table of output hashes kept in tests/data/golden-fli.txt, so that any
// change of the animation files shows in a diff. Regenerate the table with
// scripts/update-golden after a deliberate change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "colour/colour_internal.h"
#include "driver/driver.h"
#include "support/targa_writer.h"
#include "support/test_support.h"

using test_support::Colour8;
using test_support::TargaOptions;

namespace {

const std::string GOLDEN_TABLE = std::string(ZORVEX_SOURCE_DIR) + "/tests/data/golden-fli.txt";

uint8_t clamp8(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A repeatable noise source, the same on every machine.
uint32_t noise(uint32_t x, uint32_t y, uint32_t frame) {
  uint32_t h = x * 374761393u + y * 668265263u + frame * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

Colour8 moving_gradient(int x, int y, int frame) {
  double t = frame * 0.4;
  return {clamp8(127 + 120 * std::sin(x / 37.0 + t)), clamp8(127 + 120 * std::sin(y / 23.0 - t)),
          clamp8((x + y + frame * 9) % 256)};
}

Colour8 photo_like(int x, int y, int frame) {
  Colour8 base = moving_gradient(x, y, frame);
  int n = static_cast<int>(noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                 static_cast<uint32_t>(frame)) % 25) - 12;
  return {clamp8(base.red + n), clamp8(base.green - n), clamp8(base.blue + n / 2)};
}

// A moving disc on a transparent background, its edge a soft alpha ramp
// that crosses the half-way mark.
Colour8 disc_on_clear(int x, int y, int frame) {
  Colour8 c = moving_gradient(x, y, frame);
  const double dx = x - 140 - 12 * frame, dy = y - 100;
  c.alpha = clamp8(255 - 4 * (std::sqrt(dx * dx + dy * dy) - 60));
  return c;
}

struct Fixture {
  const char* name;
  int frames;
  int width, height;
  TargaOptions targa;
  Colour8 (*pixel)(int, int, int);
  std::vector<std::string> options;
};

const Fixture FIXTURES[] = {
    {"gradient-400x300-rle", 6, 400, 300, {24, true, false}, moving_gradient, {}},
    {"gradient-400x300-rle-dither", 6, 400, 300, {24, true, false}, moving_gradient, {"/D"}},
    {"photo-640x480", 4, 640, 480, {24, false, false}, photo_like, {}},
    {"photo-640x480-dither", 3, 640, 480, {24, false, false}, photo_like, {"/d"}},
    {"small-64x40-16bit", 3, 64, 40, {16, false, true}, photo_like, {}},
    {"exact-320x200-32bit-topdown", 2, 320, 200, {32, true, true}, moving_gradient, {}},
    {"one-picture-320x240", 1, 320, 240, {24, false, false}, photo_like, {}},
    {"user-palette", 3, 200, 150, {24, false, false}, moving_gradient, {"/Pramp"}},
    {"one-palette-400x300", 5, 400, 300, {24, true, false}, moving_gradient, {"/G"}},
    {"one-palette-photo-dither-reserved", 3, 640, 480, {24, false, false}, photo_like, {"/G", "/D", "/X0,240-255"}},
    {"reserved-photo-dither", 3, 640, 480, {24, false, false}, photo_like, {"/D", "/X0,240-255"}},
    {"transparent-320x200-32bit", 3, 320, 200, {32, false, true}, disc_on_clear, {"/T0"}},
    {"transparent-400x300-32bit-rle-dither", 3, 400, 300, {32, true, false}, disc_on_clear, {"/T255", "/D"}},
    {"user-palette-reserved-transparent", 3, 200, 150, {32, false, false}, disc_on_clear, {"/Pramp", "/X0-15", "/T16"}},
    {"quality-photo-640x480", 3, 640, 480, {24, false, false}, photo_like, {"/Q"}},
    {"quality-gradient-dither", 4, 400, 300, {24, true, false}, moving_gradient, {"/Q", "/D"}},
    {"quality-transparent-reserved-dither", 3, 400, 300, {32, true, false}, disc_on_clear, {"/Q", "/D", "/X240-255", "/T0"}},
    {"quality-one-palette", 4, 400, 300, {24, true, false}, moving_gradient, {"/Q", "/G"}},
    {"quality-user-palette", 3, 200, 150, {32, false, false}, disc_on_clear, {"/Q", "/Pramp", "/T16"}},
    // FLC animations (/F): the output is OUT.FLC.
    {"flc-640x480-photo", 3, 640, 480, {24, false, false}, photo_like, {"/F640x480"}},
    {"flc-320x200-gradient-dither", 4, 400, 300, {24, true, false}, moving_gradient, {"/F", "/D"}},
    {"flc-1024x768-from-400x300", 2, 400, 300, {24, true, false}, moving_gradient, {"/F1024x768"}},
    {"flc-2x1", 3, 64, 40, {16, false, true}, photo_like, {"/F2x1"}},
    {"flc-one-palette-reserved", 3, 640, 480, {24, false, false}, photo_like, {"/F800x600", "/G", "/X0,240-255"}},
    {"flc-8-bit-palette-reserved-transparent-dither", 3, 400, 300, {32, false, false}, disc_on_clear,
     {"/F640x400", "/Pramp8.pal", "/X0-15", "/T16", "/D"}},
    {"flc-quality-640x480", 3, 640, 480, {24, false, false}, photo_like, {"/F640x480", "/Q"}},
};

void write_sequence(const Fixture& f) {
  for (int i = 1; i <= f.frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SEQ%04d.TGA", i);
    test_support::write_targa(name, f.width, f.height, f.targa,
                              [&](int x, int y) { return f.pixel(x, y, i); });
  }
  std::vector<uint8_t> ramp(768);
  for (int i = 0; i < 256; ++i) {
    ramp[3 * i] = static_cast<uint8_t>(i / 4);
    ramp[3 * i + 1] = static_cast<uint8_t>((i * 7) % 64);
    ramp[3 * i + 2] = static_cast<uint8_t>(63 - i / 4);
  }
  test_support::write_file("RAMP.COL", ramp);
  // The same entries at 8 bits, each a little apart from its neighbours.
  for (int i = 0; i < 768; ++i) ramp[static_cast<size_t>(i)] = static_cast<uint8_t>(ramp[static_cast<size_t>(i)] * 4 + i % 3);
  test_support::write_file("RAMP8.PAL", ramp);
}

std::map<std::string, std::string> read_table() {
  std::map<std::string, std::string> table;
  std::ifstream in(GOLDEN_TABLE);
  std::string name, value, line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    fields >> name;
    std::getline(fields >> std::ws, value);
    table[name] = value;
  }
  return table;
}

std::string describe(const std::vector<uint8_t>& fli) {
  char text[64];
  std::snprintf(text, sizeof text, "%zu %016llx", fli.size(),
                static_cast<unsigned long long>(test_support::fnv1a64(fli)));
  return text;
}

std::vector<uint8_t> compile(const Fixture& f, void (*prepare)()) {
  std::vector<std::string> args{std::to_string(f.frames), "seq", "out"};
  args.insert(args.end(), f.options.begin(), f.options.end());
  EXPECT_EQ(test_support::run_main_in_child(args, prepare), 0) << f.name;
  const char* made = test_support::file_exists("OUT.FLC") ? "OUT.FLC" : "OUT.FLI";
  auto fli = test_support::read_file(made);
  std::remove(made);
  return fli;
}

TEST(Golden, AnimationsMatchTheTableOfHashes) {
  bool update = std::getenv("ZORVEX_UPDATE_GOLDEN") != nullptr;
  auto table = read_table();
  std::ostringstream fresh;
  fresh << "# fixture  FLI-size  FNV-1a-64 of the FLI file (scripts/update-golden rewrites this)\n";
  for (const Fixture& f : FIXTURES) {
    test_support::ScratchDir dir;
    write_sequence(f);
    std::string got = describe(compile(f, nullptr));
    fresh << f.name << " " << got << "\n";
    if (!update) {
      EXPECT_EQ(table[f.name], got) << f.name;
    }
  }
  if (update) std::ofstream(GOLDEN_TABLE) << fresh.str();
}

// Each row's pictures, palettes and command line, for a build that cannot
// run this test itself (the web build, under node): ZORVEX_GOLDEN_INPUTS
// names a folder, which gets a folder of each row's files and its options
// in ARGS.TXT, one a line.
TEST(Golden, WritesTheInputsOfEachRowWhenAsked) {
  const char* folder = std::getenv("ZORVEX_GOLDEN_INPUTS");
  if (!folder) GTEST_SKIP() << "ZORVEX_GOLDEN_INPUTS names no folder";
  for (const Fixture& f : FIXTURES) {
    test_support::ScratchDir dir;
    write_sequence(f);
    std::ofstream args("ARGS.TXT");
    args << f.frames << "\nseq\nout\n";
    for (const std::string& option : f.options) args << option << "\n";
    args.close();
    const std::filesystem::path row = std::filesystem::path(folder) / f.name;
    std::filesystem::remove_all(row);
    std::filesystem::create_directories(row);
    for (const auto& entry : std::filesystem::directory_iterator("."))
      std::filesystem::copy_file(entry.path(), row / entry.path().filename());
  }
}

// The fast colour search must not change one byte: the plain forms, kept as
// the reference, give the same files.
TEST(Golden, ReferenceColourFormsGiveTheSameFiles) {
  if (!test_support::CHILD_TAKES_A_SWITCH) GTEST_SKIP() << "the reference forms' switch reaches no run without fork";
  auto table = read_table();
  for (const Fixture& f : FIXTURES) {
    test_support::ScratchDir dir;
    write_sequence(f);
    EXPECT_EQ(describe(compile(f, [] { colour_use_reference_forms(true); })), table[f.name]) << f.name;
  }
}

// Frames worked on side by side make the same files, whatever the number of
// workers: the palette chain, the dither carry and the deltas go from frame
// to frame as in the serial run (/J1).
TEST(Golden, EveryWorkerCountGivesTheSameFiles) {
  auto table = read_table();
  for (const Fixture& f : FIXTURES) {
    test_support::ScratchDir dir;
    write_sequence(f);
    for (const char* workers : {"/J1", "/J2", "/J3", "/J8"}) {
      Fixture with = f;
      with.options.push_back(workers);
      EXPECT_EQ(describe(compile(with, nullptr)), table[f.name]) << f.name << " " << workers;
    }
  }
}

}  // namespace
