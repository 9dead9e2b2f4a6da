// The screen drawing of the graphics display, headless on the in-memory
// backend: clipping, transfer and tiling, the font and its text, the
// interface colours, and how the display opens (or does not).
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display/key_codes.h"
#include "display/memory_backend.h"
#include "memory/raster.h"
#include "display/text.h"
#include "display/transfer.h"
#include "display/video.h"
#include "display/window.h"
#include "memory/arena.h"
#include "support/test_support.h"

namespace {

// Painted over the whole screen before drawing, so that a pixel still holding 77 is one the
// drawing left alone. No ink, paper or interface colour these tests draw with is 77.
constexpr uint8_t SENTINEL = 77;

// Opens the display on the in-memory backend for each test and leaves the screen full of SENTINEL.
// If an ASSERT in SetUp fails, the test body is skipped but TearDown still runs.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(arena_init_with(40000), 1);
    // The backend has to be in place before open_display, which would otherwise try for a real SDL
    // window.
    backend = display_use_memory_backend();
    open_display(1);
    ASSERT_EQ(graphics_on, 1);
    load_default_palette();
    // Upload comes before the pick: pick_ui_colours may write greys into the window's palette, and
    // an upload after it would overwrite them.
    upload_palette();
    pick_ui_colours();
    std::memset(screen_raster.pixels, SENTINEL, FLI_FRAME.pixels());
  }
  void TearDown() override {
    close_display();
    window_use_backend(nullptr);
  }
  // Rows are 320 bytes apart with no padding. Nothing checks the range, so callers keep x within 0
  // to 319 and y within 0 to 199.
  static uint8_t at(int x, int y) { return screen_raster.pixels[y * 320 + x]; }
  // The glyphs lie side by side in one wide bitmap, six pixels each, with the leftmost pixel in a
  // byte's high bit. For 'A' (65), column 0 is pixel 390 of its row: byte 48, shifted right by 1.
  static bool glyph_bit(int code, int column, int row) {
    int px = 6 * code + column;
    return (system_font[row * FONT_ROW_BYTES + px / 8] >> (7 - px % 8)) & 1;
  }
  MemoryBackend* backend = nullptr;
};

// A raster whose every pixel tells where in the raster it lies.
Raster* numbered_raster(int16_t w, int16_t h, int16_t x, int16_t y) {
  // The caller owns the raster and hands it back with raster_free.
  Raster* r = raster_create(w, h, x, y);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) r->pixels[row * w + col] = static_cast<uint8_t>((col * 7 + row * 13) & 0xFF);
  return r;
}
// The value numbered_raster stores at a place in the raster, not on the screen. Both use the same
// formula and must change together, or every comparison of drawn pixels fails.
uint8_t numbered(int col, int row) { return static_cast<uint8_t>((col * 7 + row * 13) & 0xFF); }

// clip_to_screen changes its arguments in place and returns 0 when nothing is visible. A width of
// 6 at column -5 leaves one column: the source start moves on by 5 and the target becomes 0.
TEST(Clip, EdgeCases) {
  struct Case {
    int w, h, sx, sy, dx, dy;
    int drawn;
    // Expected values after clipping; they mean nothing in the rows where drawn is 0, and the loop
    // skips them there.
    int out_w, out_sx, out_dx;
  } cases[] = {
      {10, 6, 0, 0, 319, 0, 1, 1, 0, 319},
      {10, 6, 0, 0, 320, 0, 0, 0, 0, 0},
      {6, 6, 0, 0, -6, 0, 0, 0, 0, 0},
      {6, 6, 0, 0, -5, 0, 1, 1, 5, 0},
      {0, 6, 0, 0, 10, 0, 0, 0, 0, 0},
      {320, 6, 3, 0, 0, 0, 1, 320, 3, 0},
  };
  for (const auto& c : cases) {
    // Work on copies, since the call overwrites them and the failure message still needs the
    // values passed in.
    int w = c.w, h = c.h, sx = c.sx, sy = c.sy, dx = c.dx, dy = c.dy;
    ASSERT_EQ(clip_to_screen(w, h, sx, sy, dx, dy), c.drawn) << "dx " << c.dx << " w " << c.w;
    if (!c.drawn) continue;
    EXPECT_EQ(w, c.out_w);
    EXPECT_EQ(sx, c.out_sx);
    EXPECT_EQ(dx, c.out_dx);
  }
  // The same rule downwards, and a height cut at the bottom.
  int w = 4, h = 10, sx = 0, sy = 0, dx = 0, dy = -4;
  ASSERT_EQ(clip_to_screen(w, h, sx, sy, dx, dy), 1);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(sy, 4);
  EXPECT_EQ(dy, 0);
  // All six are set again because the call before has changed them. Row 195 leaves 200 - 195 = 5
  // rows.
  w = 4, h = 10, sx = 0, sy = 0, dx = 0, dy = 195;
  ASSERT_EQ(clip_to_screen(w, h, sx, sy, dx, dy), 1);
  EXPECT_EQ(h, 5);
  w = 4, h = 10, sx = 0, sy = 0, dx = 0, dy = 200;
  EXPECT_EQ(clip_to_screen(w, h, sx, sy, dx, dy), 0);
}

// The raster spans columns -40 to 359 and rows -25 to 224, so it is cut on all four sides. Screen
// column 319 therefore shows raster column 319 + 40 = 359, and row 199 shows row 224.
TEST_F(Screen, ShowClipsALargeRasterFromItsTopLeft) {
  Raster* r = numbered_raster(400, 250, -40, -25);
  raster_show(r);
  EXPECT_EQ(at(0, 0), numbered(40, 25));
  EXPECT_EQ(at(319, 199), numbered(359, 224));
  EXPECT_EQ(at(100, 50), numbered(140, 75));
  raster_free(r);
}

TEST_F(Screen, TileCoversTheScreenAndKeepsThePosition) {
  Raster* r = numbered_raster(100, 80, 250, 130);
  raster_tile(r);
  // Tiling has to run to the left of and above the raster's own place too: 250 - 3 x 100 = -50 and
  // 130 - 2 x 80 = -30.
  EXPECT_EQ(r->x, 250);
  EXPECT_EQ(r->y, 130);
  // Copies start at column -50 and row -30.
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 320; x += 5) ASSERT_EQ(at(x, y), numbered((x + 50) % 100, (y + 30) % 80)) << x << "," << y;
  raster_free(r);
}

TEST_F(Screen, TileFromTheFarCornerOfTheCoordinatesCoversTheScreen) {
  // A one-pixel picture whose header puts it at (-32768, -32768): the copies
  // between there and the screen draw nothing and must cost nothing either.
  Raster* r = numbered_raster(3, 2, -32768, -32767);
  raster_tile(r);
  // Screen column 0 lies 32768 columns right of the raster's edge, and 32768 % 3 = 2; row 0 lies
  // 32767 rows below it, and 32767 % 2 = 1. The sums are made in int, as 32768 does not fit the
  // int16_t of the position.
  EXPECT_EQ(at(0, 0), numbered(32768 % 3, 32767 % 2));
  EXPECT_EQ(at(319, 199), numbered((32768 + 319) % 3, (32767 + 199) % 2));
  EXPECT_EQ(r->x, -32768);
  raster_free(r);
}

TEST_F(Screen, TileFarLeftAndDegenerateCases) {
  Raster* r = numbered_raster(100, 80, -500, 0);
  raster_tile(r);
  // Five widths right of -500 is exactly 0, so a copy starts at the screen's corner. Column 150 is
  // then column 50 of the second copy, and row 90 is row 10 of the second one down.
  EXPECT_EQ(at(0, 0), numbered(0, 0));
  EXPECT_EQ(at(150, 90), numbered(50, 10));
  EXPECT_EQ(r->x, -500);
  // The tiling above covered the screen, so it is filled again before the calls that must draw
  // nothing.
  std::memset(screen_raster.pixels, SENTINEL, FLI_FRAME.pixels());
  r->width = 0;
  raster_tile(r);
  // Each size is put back before the next is spoilt, so that every call has a single reason to
  // draw nothing.
  r->width = 100;
  r->height = -1;
  raster_tile(r);
  r->height = 80;
  raster_tile(nullptr);
  graphics_on = 0;
  raster_tile(r);
  raster_show(r);
  // Set back so that TearDown closes the display in the state it was opened in.
  graphics_on = 1;
  for (int i = 0; i < FLI_FRAME.pixels(); ++i) ASSERT_EQ(screen_raster.pixels[i], SENTINEL);
  raster_free(r);
}

// Reads system_font directly and needs no display, hence TEST and not the Screen fixture.
TEST(Font, FollowsTheGlyphRules) {
  auto bit = [](int code, int column, int row) {
    int px = 6 * code + column;
    return (system_font[row * FONT_ROW_BYTES + px / 8] >> (7 - px % 8)) & 1;
  };
  // Spells a glyph as 36 characters, row after row from the top. Every six characters of an
  // expected string are one row: "A" starts ".###..", "#...#.", "#####.".
  auto glyph = [&](int code) {
    std::string s;
    for (int row = 0; row < 6; ++row)
      for (int column = 0; column < 6; ++column) s += bit(code, column, row) ? '#' : '.';
    return s;
  };
  EXPECT_EQ(glyph('A'), ".###..#...#.#####.#...#.#...#.......");
  EXPECT_EQ(glyph('0'), ".###..#..##.#.#.#.##..#..###........");
  EXPECT_EQ(glyph('g'), ".......####.#...#..####.....#.####..");
  EXPECT_EQ(glyph('?'), ".###..#..##...##....##..........##..");
  EXPECT_EQ(glyph(0), std::string(36, '.'));
  EXPECT_EQ(glyph(' '), std::string(36, '.'));
  // The characters allowed to use the bottom row, for descenders and the like. The comparison
  // below works both ways: these must use row 5 and all other printable ones must leave it blank.
  const std::string below_the_line = "gjpqyQ,;_$&|@!?";
  std::set<std::string> seen;
  for (int code = 33; code < 127; ++code) {
    std::string g = glyph(code);
    EXPECT_NE(g, std::string(36, '.')) << "blank glyph for " << char(code);
    // insert reports false when the same 36 characters were already there, which would make two
    // characters look alike on screen.
    EXPECT_TRUE(seen.insert(g).second) << "two characters share the glyph of " << char(code);
    // Column 5 is the gap between letters, as draw_text sets glyphs six pixels apart with nothing
    // added.
    for (int row = 0; row < 6; ++row) EXPECT_FALSE(bit(code, 5, row)) << "column 5 of " << char(code);
    bool uses_row_5 = false;
    for (int column = 0; column < 6; ++column) uses_row_5 |= bit(code, column, 5);
    EXPECT_EQ(uses_row_5, below_the_line.find(char(code)) != std::string::npos) << "row 5 of " << char(code);
  }
  // Every other code has a glyph of its own too (255 stands for a space).
  for (int code = 1; code < 255; ++code) {
    if (code == 32) continue;
    EXPECT_NE(glyph(code), std::string(36, '.')) << "code " << code;
  }
}

// Draws every printable character through draw_text and writes the screen
// part as a picture, for a person to judge the glyphs by eye.
TEST_F(Screen, PrintableGlyphsRenderToAPicture) {
  // Use the paper colour here instead of SENTINEL, so that the picture has an even ground around
  // the text.
  std::memset(screen_raster.pixels, ui_colours[2], FLI_FRAME.pixels());
  for (int row = 0; row < 4; ++row) {
    char line[32];
    for (int i = 0; i < 24; ++i) {
      int code = 33 + row * 24 + i;
      // Four rows of 24 make codes 33 to 128, two more than are printable; 127 and 128 become
      // spaces.
      line[i] = code < 127 ? static_cast<char>(code) : ' ';
    }
    line[24] = '\0';
    draw_text(line, 2, 2 + row * 9, ui_colours[0], blit_bits, ui_colours[2]);
  }
  draw_text("the quick brown fox jumps over the lazy dog", 2, 40, ui_colours[0], blit_bits, ui_colours[2]);
  // Lower-case letters are drawn as capitals: show their own glyphs directly.
  for (int code = 'a'; code <= 'z'; ++code)
    blit_bits(6, 6, 6 * code, 0, system_font, FONT_ROW_BYTES, 2 + 6 * (code - 'a'), 50, screen_raster.pixels, 320,
              ui_colours[0], ui_colours[2]);
  std::string raw = std::string(ZORVEX_BINARY_DIR) + "/font_ascii.gray";
  std::string png = std::string(ZORVEX_BINARY_DIR) + "/font_ascii.png";
  std::vector<uint8_t> grey;
  // The part written is 160 x 60. The row of raw letters ends at column 2 + 26 x 6 = 158 and row
  // 55, so it fits.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 160; ++x) grey.push_back(screen_raster.pixels[y * 320 + x] == ui_colours[0] ? 0 : 200);
  test_support::write_file(raw, grey);
  // The size given to frombytes must match the 160 x 60 bytes written above. NEAREST enlarges four
  // times without blurring, so each pixel stays a clear square.
  std::string script = "from PIL import Image\n"
                       "im = Image.frombytes('L', (160, 60), open('" + raw + "', 'rb').read())\n"
                       "im.resize((640, 240), Image.NEAREST).save('" + png + "')\n";
  auto result = test_support::run_program({ZORVEX_PYTHON, "-c", script});
  ASSERT_EQ(result.status, 0) << "python3-pil is needed: " << result.err;
  EXPECT_TRUE(test_support::file_exists(png));
}

TEST_F(Screen, TextPaintsCapitalsIntoRowsBelowItsPosition) {
  draw_text("ab", 0, 0, ui_colours[0], blit_bits, ui_colours[2]);
  // Text drawn at y starts on row y + 1, so row 0 stays untouched.
  for (int column = 0; column < 14; ++column) EXPECT_EQ(at(column, 0), SENTINEL);
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 12; ++column) {
      int code = column < 6 ? 'A' : 'B';
      // With blit_bits both ink and paper are written, so all 36 pixels of a cell change.
      uint8_t expected = glyph_bit(code, column % 6, row) ? ui_colours[0] : ui_colours[2];
      ASSERT_EQ(at(column, row + 1), expected) << column << "," << row;
    }
    EXPECT_EQ(at(12, row + 1), SENTINEL);
  }
  EXPECT_EQ(at(0, 7), SENTINEL);
}

TEST_F(Screen, LongTextIsCutAtTheRightEdgeWithoutWrapping) {
  // 60 glyphs need 360 columns: 53 fit whole in 318 and the next is cut to two. Code 219 becomes a
  // negative char where char is signed, so it also covers codes above 127.
  std::string blocks(60, static_cast<char>(219));   // the full block, every pixel set
  draw_text(blocks.c_str(), 0, 0, 5, blit_bits, 6);
  for (int column = 0; column < 320; ++column) {
    ASSERT_EQ(at(column, 1), 5);
    ASSERT_EQ(at(column, 6), 5);
  }
  // Pixels running past column 319 would land at the start of the next row, so an overrun of the
  // last text row would show in row 7.
  for (int column = 0; column < 320; ++column) {
    ASSERT_EQ(at(column, 0), SENTINEL);
    ASSERT_EQ(at(column, 7), SENTINEL);
  }
}

// At -3 the first three columns of 'A' are lost: its columns 3 to 5 land on 0 to 2, and 'B'
// follows on 3 to 8.
TEST_F(Screen, TextLeftOfTheScreenShowsTheCutGlyphsEnd) {
  draw_text("AB", -3, 0, ui_colours[0], blit_bits, ui_colours[2]);
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 3; ++column)
      ASSERT_EQ(at(column, row + 1), glyph_bit('A', column + 3, row) ? ui_colours[0] : ui_colours[2]);
    for (int column = 3; column < 9; ++column)
      ASSERT_EQ(at(column, row + 1), glyph_bit('B', column - 3, row) ? ui_colours[0] : ui_colours[2]);
    EXPECT_EQ(at(9, row + 1), SENTINEL);
  }
}

TEST_F(Screen, TransparentBitsLeaveThePaperAlone) {
  // The paper colour 2 is passed here as well, but the transparent blit must not use it.
  draw_text("W", 10, 10, 1, blit_bits_transparent, 2);
  draw_text("W", 20, 10, 1, blit_bits, 2);
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 6; ++column) {
      bool set = glyph_bit('W', column, row);
      EXPECT_EQ(at(10 + column, 11 + row), set ? 1 : SENTINEL);
      EXPECT_EQ(at(20 + column, 11 + row), set ? 1 : 2);
    }
  }
}

TEST_F(Screen, ProgressLineIsBlackOnMidGreyAtColumnZero) {
  draw_progress_line(60, "Fitting to color map");
  EXPECT_EQ(at(0, 61), ui_colours[0]);
  EXPECT_EQ(at(5, 61), ui_colours[2]);             // the gap after the 'F'
  EXPECT_EQ(at(0, 60), SENTINEL);
  // The text has 20 characters, so it ends at column 119.
  EXPECT_EQ(at(20 * 6, 61), SENTINEL);             // nothing past the text
  // Without graphics the progress line prints nothing, unlike draw_text, which then writes its
  // text to the console.
  graphics_on = 0;
  std::string out = test_support::capture_stdout([](void*) { draw_progress_line(0, "x"); }, nullptr);
  graphics_on = 1;
  EXPECT_EQ(out, "");
}

TEST(TextMode, DrawTextPrintsCapitals) {
  // Holds only if the tests run before in this process closed their display.
  ASSERT_EQ(graphics_on, 0);
  std::string out = test_support::capture_stdout(
      [](void*) { draw_text("Fitting to color map", 0, 60, 0, blit_bits, 0); }, nullptr);
  EXPECT_EQ(out, "FITTING TO COLOR MAP\n");
}

TEST(UiColours, DefaultGreyRampAndAllBlackPalettes) {
  auto backend = display_use_memory_backend();
  open_display(1);
  ASSERT_EQ(graphics_on, 1);

  load_default_palette();
  upload_palette();
  pick_ui_colours();
  // std::array compares element by element, where plain arrays would compare their addresses.
  EXPECT_EQ((std::array<int, 4>{ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3]}),
            (std::array<int, 4>{0, 229, 253, 254}));
  EXPECT_EQ(std::memcmp(backend->palette, default_palette, PALETTE_BYTES), 0);

  // Only entries 0 to 63 become the ramp; the others keep the default palette's colours.
  for (int i = 0; i < 64; ++i) working_palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  upload_palette();
  pick_ui_colours();
  EXPECT_EQ((std::array<int, 4>{ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3]}),
            (std::array<int, 4>{0, 24, 42, 58}));

  // With nothing but black to choose from, pick_ui_colours takes entries 251 to 254 and gives them
  // the colours of ui_targets.
  std::memset(working_palette, 0, PALETTE_BYTES);
  upload_palette();
  pick_ui_colours();
  EXPECT_EQ((std::array<int, 4>{ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3]}),
            (std::array<int, 4>{251, 252, 253, 254}));
  // The greys went to the window's palette alone.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(backend->palette[251 + i].red, ui_targets[i].red);
    EXPECT_EQ(backend->palette[251 + i].blue, ui_targets[i].blue);
  }
  // The components are unsigned and are added as int, so the sum is 0 only if all three are.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(working_palette[i].red + working_palette[i].green + working_palette[i].blue, 0);
  EXPECT_EQ(backend->palette[250].red, 0);
  // The next upload shows the picture's own entries again.
  upload_palette();
  EXPECT_EQ(backend->palette[252].red, 0);
  close_display();
  window_use_backend(nullptr);
}

TEST(OpenDisplay, WithoutTheOptionNothingIsTouched) {
  std::string out = test_support::capture_stdout([](void*) { open_display(0); }, nullptr);
  EXPECT_EQ(out, "");
  EXPECT_EQ(graphics_on, 0);
  // SDL_WasInit gives the mask of running subsystems; 0 means that video was never started.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(OpenDisplay, WithoutADisplayTheRunGoesOnInTextMode) {
  // No X server and no Wayland compositor to talk to.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Naming the x11 driver keeps SDL from trying another one that could open.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  window_use_backend(nullptr);
  std::string out = test_support::capture_stdout([](void*) { open_display(1); }, nullptr);
  EXPECT_EQ(out, "VGA/MCGA not found -- Using normal video mode, ignoring mouse.\n");
  EXPECT_EQ(graphics_on, 0);
  // A failed open must also shut down the SDL video it had started.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

  auto backend = display_use_memory_backend();
  // The same fallback, reached through a backend that refuses, without depending on the machine's
  // SDL drivers.
  backend->refuse_open = true;
  out = test_support::capture_stdout([](void*) { open_display(1); }, nullptr);
  EXPECT_EQ(out, "VGA/MCGA not found -- Using normal video mode, ignoring mouse.\n");
  EXPECT_EQ(graphics_on, 0);
  window_use_backend(nullptr);
}

TEST(OpenDisplay, AWindowNobodySeesIsNoDisplay) {
  // SDL's own window-less drivers: what they draw goes to memory only.
  for (const char* driver : {"offscreen", "dummy"}) {
    // The last argument replaces a value already set, such as the driver of the round before.
    setenv("SDL_VIDEODRIVER", driver, 1);
    window_use_backend(nullptr);
    std::string out = test_support::capture_stdout([](void*) { open_display(1); }, nullptr);
    EXPECT_EQ(out, "VGA/MCGA not found -- Using normal video mode, ignoring mouse.\n") << driver;
    EXPECT_EQ(graphics_on, 0) << driver;
    // No backend may stay installed after SDL's window was turned down, or later drawing calls
    // could still reach it.
    EXPECT_EQ(window_backend(), nullptr) << driver;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << driver;
  }
  unsetenv("SDL_VIDEODRIVER");

  auto backend = display_use_memory_backend();
  // Unlike refuse_open, this lets the window open but counts it as unseen, so it has to be closed
  // again.
  backend->invisible = true;
  std::string out = test_support::capture_stdout([](void*) { open_display(1); }, nullptr);
  EXPECT_EQ(out, "VGA/MCGA not found -- Using normal video mode, ignoring mouse.\n");
  EXPECT_EQ(graphics_on, 0);
  EXPECT_FALSE(backend->is_open);
  window_use_backend(nullptr);
}

TEST_F(Screen, RetraceWaitPresentsAndClosingEndsTheGraphics) {
  // Taken after SetUp, as opening the display may already have presented; only the change from
  // here on counts.
  int presents = backend->presents;
  int frames = backend->frames_waited;
  wait_retrace();
  EXPECT_EQ(backend->frames_waited, frames + 1);
  EXPECT_GT(backend->presents, presents);
  restore_video_mode();
  EXPECT_FALSE(backend->is_open);
  // What is said afterwards reaches the console.
  EXPECT_EQ(graphics_on, 0);
  // With the graphics ended the wait returns without a frame. TearDown then calls close_display a
  // second time, which has to be harmless.
  wait_retrace();
  EXPECT_EQ(backend->frames_waited, frames + 1);
}

// A code holds the key's scan code in the high byte and its character in the low one: 0x1579 is
// key 0x15 with 'y' (0x79), and Shift turns only the low byte into 'Y' (0x59).
TEST(KeyCodes, AsAPcKeyboardGivesThem) {
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE), KEY_ESCAPE);
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE), KEY_BACKSPACE);
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE), KEY_RETURN);
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_Y, SDLK_y, KMOD_NONE), 0x1579);
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_Y, SDLK_y, KMOD_LSHIFT), 0x1559);
  // Caps Lock alone gives the capital: 0x4E is 'N'.
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_N, SDLK_n, KMOD_CAPS), 0x314E);
  // A German keyboard's Z key sits where the US one has Y: the letter counts.
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_Z, SDLK_y, KMOD_NONE) & 0xFF, 'y');
  // Keys without a character have 0 in the low byte.
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE), 0x4800);
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_1, SDLK_1, KMOD_RSHIFT), 0x0221);
  // A modifier pressed by itself gives -1, which no key with a code can give.
  EXPECT_EQ(pc_key_code(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), -1);
}

}  // namespace
