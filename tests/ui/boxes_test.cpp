// Boxes, the pointer and the keys on the graphics screen, headless: the
// in-memory backend plays the user, one scripted step each time the window's
// events are taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/key_codes.h"
#include "display/memory_backend.h"
#include "display/text.h"
#include "display/video.h"
#include "display/window.h"
#include "driver/cancel_check.h"
#include "driver/frame_source.h"
#include "driver/run_settings.h"
#include "memory/arena.h"
#include "platform/signals.h"
#include "ui/boxes.h"
#include "ui/input.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

namespace {

class Gui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(arena_init_with(40000), 1);
    backend = display_use_memory_backend();
    open_display(1);
    ASSERT_EQ(graphics_on, 1);
    input_state = {};
    load_default_palette();
    upload_palette();
    pick_ui_colours();
    // A screen where every pixel differs from its neighbours, so that a
    // restore that misses by one shows.
    for (int i = 0; i < FLI_FRAME.pixels(); ++i) screen_raster.pixels[i] = static_cast<uint8_t>((i * 7 + i / 320) % 200);
    before.assign(screen_raster.pixels, screen_raster.pixels + FLI_FRAME.pixels());
  }
  void TearDown() override {
    close_display();
    window_use_backend(nullptr);
  }
  static uint8_t at(int x, int y) { return screen_raster.pixels[y * 320 + x]; }
  bool screen_as_before() const { return std::memcmp(before.data(), screen_raster.pixels, FLI_FRAME.pixels()) == 0; }
  void move_to(int x, int y) { backend->script({x, y, -1, -1}); }
  void press(int key) { backend->script({-1, -1, -1, key}); }

  MemoryBackend* backend = nullptr;
  std::vector<uint8_t> before;
};

// A list of lines as the message calls take it, with its closing null.
struct Lines {
  std::vector<const char*> lines;
  Lines(std::initializer_list<const char*> l) : lines(l) { lines.push_back(nullptr); }
  operator const char* const*() const { return lines.data(); }
};

bool glyph_bit(int code, int column, int row) {
  int px = 6 * code + column;
  return (system_font[row * FONT_ROW_BYTES + px / 8] >> (7 - px % 8)) & 1;
}

TEST_F(Gui, StopQuestionBoxGeometry) {
  const char* lines[] = {"Stop this compliation?", nullptr};
  ASSERT_EQ(draw_two_button_box(lines, "Yes", "No"), 1);
  EXPECT_EQ(box_rect.x0, 86);
  EXPECT_EQ(box_rect.y0, 75);
  EXPECT_EQ(box_rect.x1, 234);
  EXPECT_EQ(box_rect.y1, 125);
  EXPECT_EQ(yes_rect.x0, 112);
  EXPECT_EQ(yes_rect.y0, 102);
  EXPECT_EQ(yes_rect.x1, 148);
  EXPECT_EQ(yes_rect.y1, 118);
  EXPECT_EQ(no_rect.x0, 168);
  EXPECT_EQ(no_rect.y0, 102);
  EXPECT_EQ(no_rect.x1, 204);
  EXPECT_EQ(no_rect.y1, 118);
  // Frame, fill and the cut corners of the buttons.
  EXPECT_EQ(at(86, 75), ui_colours[1]);
  EXPECT_EQ(at(233, 124), ui_colours[1]);
  EXPECT_EQ(at(87, 76), ui_colours[2]);
  EXPECT_EQ(at(114, 102), ui_colours[1]);
  EXPECT_EQ(at(112, 102), ui_colours[2]);
  EXPECT_EQ(at(113, 103), ui_colours[1]);
  EXPECT_EQ(at(147, 110), ui_colours[1]);
  // The text cells cover rows 84 to 89 from column 94 ("S" first); the
  // labels start at columns 121 and 180 on rows 107 to 112.
  for (int row = 0; row < 6; ++row) {
    for (int column = 0; column < 6; ++column) {
      EXPECT_EQ(at(94 + column, 84 + row), glyph_bit('S', column, row) ? ui_colours[0] : ui_colours[2]);
      EXPECT_EQ(at(121 + column, 107 + row), glyph_bit('Y', column, row) ? ui_colours[0] : ui_colours[2]);
      EXPECT_EQ(at(180 + column, 107 + row), glyph_bit('N', column, row) ? ui_colours[0] : ui_colours[2]);
    }
  }
  for (int column = 94; column < 94 + 132; ++column) EXPECT_EQ(at(column, 83), ui_colours[2]);
  close_box();
  EXPECT_TRUE(screen_as_before());
  EXPECT_EQ(box_save, nullptr);
}

// While a frame's colours are chosen, the working palette already holds
// them but the screen still shows the grey ramp: the box is drawn in the
// greys that are up, not in indices that mean other colours on the screen.
TEST_F(Gui, BoxIsDrawnInTheColoursOnTheScreen) {
  for (int i = 0; i < 64; ++i) working_palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  upload_palette();
  for (int i = 0; i < 256; ++i) working_palette[i] = {uint8_t(i % 64), 63, uint8_t(63 - i % 64)};
  const char* lines[] = {"Stop this compliation?", nullptr};
  ASSERT_EQ(draw_two_button_box(lines, "Yes", "No"), 1);
  EXPECT_EQ((std::array<int, 4>{ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3]}),
            (std::array<int, 4>{0, 24, 42, 58}));
  EXPECT_EQ(at(86, 75), 24);
  EXPECT_EQ(at(87, 76), 42);
  close_box();
  // A screen whose colours are all alike gets the interface greys in the
  // window's palette, and the working palette is left alone.
  std::memset(working_palette, 0, PALETTE_BYTES);
  upload_palette();
  load_default_palette();
  ASSERT_EQ(draw_two_button_box(lines, "Yes", "No"), 1);
  EXPECT_EQ((std::array<int, 4>{ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3]}),
            (std::array<int, 4>{251, 252, 253, 254}));
  EXPECT_EQ(backend->palette[252].red, 24);
  EXPECT_EQ(std::memcmp(working_palette, default_palette, PALETTE_BYTES), 0);
  close_box();
}

TEST_F(Gui, BoxSizesAndButtonPlaces) {
  struct Case {
    std::vector<const char*> lines;
    int x0, y0, x1, y1;
  } cases[] = {
      {{"Twelve chars"}, 116, 75, 204, 125},
      {{"Invalid palette file"}, 92, 75, 228, 125},
      {{"Sorry, ZORVEX can't find:", "BLY0001.TGA"}, 77, 70, 243, 129},
      {{""}, 116, 75, 204, 125},
  };
  for (auto& c : cases) {
    c.lines.push_back(nullptr);
    ASSERT_EQ(draw_one_button_box(c.lines.data(), "Continue"), 1);
    EXPECT_EQ(box_rect.x0, c.x0) << c.lines[0];
    EXPECT_EQ(box_rect.y0, c.y0) << c.lines[0];
    EXPECT_EQ(box_rect.x1, c.x1) << c.lines[0];
    EXPECT_EQ(box_rect.y1, c.y1) << c.lines[0];
    close_box();
  }
  // The Continue button of the smallest box: (130, 102), label from 136.
  const char* small[] = {"Twelve chars", nullptr};
  ASSERT_EQ(draw_one_button_box(small, "Continue"), 1);
  EXPECT_EQ(at(132, 102), ui_colours[1]);
  EXPECT_EQ(at(130, 104), ui_colours[1]);
  EXPECT_EQ(at(189, 104), ui_colours[1]);
  EXPECT_EQ(at(131, 102), ui_colours[2]);
  for (int row = 0; row < 6; ++row)
    for (int column = 0; column < 6; ++column)
      EXPECT_EQ(at(136 + column, 107 + row), glyph_bit('C', column, row) ? ui_colours[0] : ui_colours[2]);
  close_box();
  const char* invalid[] = {"Invalid palette file", nullptr};
  ASSERT_EQ(draw_one_button_box(invalid, "Continue"), 1);
  EXPECT_EQ(at(132, 102), ui_colours[1]);
  close_box();
  // A Yes/No box of the smallest size.
  ASSERT_EQ(draw_two_button_box(small, "Yes", "No"), 1);
  EXPECT_EQ(yes_rect.x0, 120);
  EXPECT_EQ(no_rect.x0, 160);
  close_box();
  EXPECT_TRUE(screen_as_before());
}

TEST_F(Gui, LinesTooLongOrTooManyStayOnTheScreen) {
  std::string name = "/a/very/long/directory/name/that/the/user/chose/for/the/pictures/BLY0001.TGA";
  std::vector<const char*> lines(30, "line");
  lines[0] = name.c_str();
  lines.push_back(nullptr);
  ASSERT_EQ(draw_one_button_box(lines.data(), "Continue"), 1);
  EXPECT_GE(box_rect.x0, 0);
  EXPECT_GE(box_rect.y0, 0);
  EXPECT_LE(box_rect.x1, 320);
  EXPECT_LE(box_rect.y1, 200);
  close_box();
  EXPECT_TRUE(screen_as_before());
}

TEST_F(Gui, ClicksAndKeysThatAnswer) {
  const char* lines[] = {"Stop this compliation?", nullptr};
  struct Case {
    const char* what;
    void (*script)(MemoryBackend*);
    int answer;
  } cases[] = {
      {"right click anywhere", [](MemoryBackend* b) { b->click(10, 10, BUTTON_RIGHT); }, 0},
      {"column right of Yes", [](MemoryBackend* b) { b->click(148, 110); }, 1},
      {"row below No", [](MemoryBackend* b) { b->click(180, 118); }, 0},
      {"left click between the buttons, then y",
       [](MemoryBackend* b) {
         b->click(158, 110);
         b->click(100, 110);
         b->script({-1, -1, -1, 'y' | 0x1500});
       },
       1},
      {"Return and Escape do nothing, then Y",
       [](MemoryBackend* b) {
         b->script({-1, -1, -1, KEY_RETURN});
         b->script({-1, -1, -1, KEY_ESCAPE});
         b->script({-1, -1, -1, 'Y' | 0x1500});
       },
       1},
      {"n", [](MemoryBackend* b) { b->script({-1, -1, -1, 'n' | 0x3100}); }, 0},
  };
  for (const auto& c : cases) {
    c.script(backend);
    EXPECT_EQ(yes_no_box(lines), c.answer) << c.what;
    EXPECT_TRUE(backend->steps.empty() || c.answer == 0) << c.what;
    EXPECT_TRUE(screen_as_before()) << c.what;
    backend->steps.clear();
    backend->keys.clear();
  }
}

TEST_F(Gui, ContinueBoxClosesOnAnyKeyAndRestoresTheScreen) {
  backend->script({-1, -1, -1, 'q'});
  EXPECT_EQ(continue_box(Lines{"Invalid palette file"}), 1);
  EXPECT_TRUE(screen_as_before());
  // The click that closes a box waits for its release before the next box.
  backend->script({-1, -1, BUTTON_LEFT, -1});
  backend->script({});
  backend->script({});
  backend->script({-1, -1, 0, -1});
  message_box("Invalid palette file");
  EXPECT_TRUE(backend->steps.empty());
  EXPECT_EQ(input_state.buttons & 1, 0);
  EXPECT_TRUE(screen_as_before());
}

TEST_F(Gui, NoMemoryForTheBoxShowsNothingAndDoesNotWait) {
  ASSERT_EQ(arena_init_with(200), 1);   // 3,200 bytes: less than any box
  backend->press_key('y');
  EXPECT_EQ(yes_no_box(Lines{"Stop this compliation?"}), -1);
  EXPECT_EQ(continue_box(Lines{"Invalid palette file"}), -1);
  EXPECT_TRUE(screen_as_before());
  EXPECT_EQ(backend->keys.size(), 1u);
}

TEST_F(Gui, HeldButtonIsOneClickAndMotionIsClamped) {
  backend->script({-1, -1, BUTTON_LEFT, -1});
  for (int i = 0; i < 3; ++i) backend->script({});
  int clicks = 0;
  for (int i = 0; i < 4; ++i) {
    poll_input();
    clicks += input_left_click();
  }
  EXPECT_EQ(clicks, 1);

  backend->move(3, 0);
  poll_input();
  EXPECT_EQ(input_state.pointer_x, 0);
  EXPECT_EQ(input_state.input_changed, 0);
  backend->move(1, 0);
  poll_input();
  EXPECT_EQ(input_state.pointer_x, 1);
  EXPECT_EQ(input_state.input_changed, 1);
  backend->move(100000, 100000);
  poll_input();
  EXPECT_EQ(input_state.mickey_x, 1276);
  EXPECT_EQ(input_state.pointer_x, 319);
  EXPECT_EQ(input_state.pointer_y, 199);
  backend->move(-4, 0);
  poll_input();
  EXPECT_EQ(input_state.pointer_x, 318);
}

TEST_F(Gui, CursorFollowsThePointerDuringAWait) {
  move_to(100, 50);
  backend->script({});
  backend->script({-1, -1, -1, 'k'});
  wait_click_or_key();
  EXPECT_EQ(input_state.pointer_x, 100);
  EXPECT_EQ(cursor_origin_x, 92);
  EXPECT_EQ(cursor_origin_y, 42);
  // What the window last showed: the cross around (100, 50), open centre.
  EXPECT_EQ(backend->shown[48 * 320 + 100], ui_colours[0]);
  EXPECT_EQ(backend->shown[50 * 320 + 96], ui_colours[3]);
  EXPECT_EQ(backend->shown[50 * 320 + 100], before[50 * 320 + 100]);
  EXPECT_TRUE(screen_as_before());   // taken away again when the wait ended
}

TEST_F(Gui, BothButtonsAtOnceEndTheWait) {
  backend->script({-1, -1, BUTTON_LEFT | BUTTON_RIGHT, -1});
  backend->script({-1, -1, 0, -1});
  wait_click_or_key();
  EXPECT_TRUE(input_left_click());
  EXPECT_TRUE(input_right_click());
  EXPECT_EQ(backend->steps.size(), 1u);
  EXPECT_TRUE(screen_as_before());
}

TEST_F(Gui, CursorNearTheTopLeftCorner) {
  backend->move(12, 8);   // pointer (3, 2)
  poll_input();
  ASSERT_EQ(input_state.pointer_x, 3);
  ASSERT_EQ(input_state.pointer_y, 2);
  // Outside a wait a poll moves the pointer, not a cursor.
  ASSERT_TRUE(screen_as_before());
  std::memset(cursor_save_area, 0xEE, sizeof cursor_save_area);
  cursor_save();
  EXPECT_EQ(cursor_origin_x, -5);
  EXPECT_EQ(cursor_origin_y, -6);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool on_screen = x >= 5 && y >= 6;
      EXPECT_EQ(cursor_save_area[y * 16 + x], on_screen ? at(x - 5, y - 6) : 0xEE) << x << "," << y;
    }
  }
  cursor_draw();
  EXPECT_EQ(at(1, 2), ui_colours[0]);   // the dark pixel (6, 8) of the square
  EXPECT_EQ(at(3, 0), ui_colours[0]);   // (8, 6)
  EXPECT_EQ(at(0, 2), ui_colours[3]);   // (5, 8), light
  EXPECT_EQ(at(3, 2), before[2 * 320 + 3]);   // the hot spot stays open
  cursor_restore();
  EXPECT_TRUE(screen_as_before());
}

TEST_F(Gui, CursorAtTheBottomRightCorner) {
  backend->move(100000, 100000);
  poll_input();
  ASSERT_EQ(input_state.pointer_x, 319);
  ASSERT_EQ(input_state.pointer_y, 199);
  cursor_save();
  cursor_draw();
  EXPECT_EQ(cursor_origin_x, 311);
  EXPECT_EQ(cursor_origin_y, 191);
  // Drawn: only pixels of the on-screen 9 x 9 part changed.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (at(x, y) != before[y * 320 + x]) {
        ASSERT_TRUE(x >= 311 && y >= 191) << x << "," << y;
      }
  EXPECT_EQ(at(319, 197), ui_colours[0]);   // (8, 6)
  EXPECT_EQ(at(319, 195), ui_colours[3]);   // (8, 4)
  EXPECT_EQ(at(317, 199), ui_colours[0]);   // (6, 8)
  cursor_restore();
  EXPECT_TRUE(screen_as_before());
}

TEST_F(Gui, WindowKeysReachTheCancelCheck) {
  backend->press_key(KEY_ESCAPE);
  EXPECT_EQ(keyboard_key_waiting(), 1);
  EXPECT_EQ(keyboard_read_key(), KEY_ESCAPE);
  EXPECT_EQ(keyboard_key_waiting(), 0);
  // ESC, then Yes clicked in the question's box: the run stops.
  backend->press_key(KEY_ESCAPE);
  backend->click(130, 110);
  EXPECT_EQ(cancel_check(), 1);
  EXPECT_TRUE(screen_as_before());
  // BACKSPACE, then No.
  backend->press_key(KEY_BACKSPACE);
  backend->click(186, 110);
  EXPECT_EQ(cancel_check(), 0);
  EXPECT_EQ(signal_received(), 0);
}

TEST_F(Gui, FrameStatusAtTheBottomAndInTheTitle) {
  RunSettings settings;
  settings.list_mode = 1;
  settings.end_frame = 12;
  FrameCount count = choose_frame_source(settings)->count(2);
  draw_frame_status(count.shown, count.total);
  EXPECT_STREQ(backend->title, "ZORVEX - frame 3 of 12");
  EXPECT_EQ(at(0, 194), ui_colours[2]);   // the leading space, on mid grey
  for (int row = 0; row < 6; ++row)
    for (int column = 0; column < 6; ++column)
      EXPECT_EQ(at(6 + column, 194 + row), glyph_bit('P', column, row) ? ui_colours[0] : ui_colours[2]);
  EXPECT_EQ(at(0, 193), before[193 * 320]);
  settings.list_mode = 0;
  settings.end_frame = 28;
  count = choose_frame_source(settings)->count(1);
  draw_frame_status(count.shown, count.total);
  EXPECT_STREQ(backend->title, "ZORVEX - frame 1 of 27");
  // The first pass of one palette for the animation (/G) says so.
  draw_frame_status(count.shown, count.total, true);
  EXPECT_STREQ(backend->title, "ZORVEX - colours of frame 1 of 27");
  for (int row = 0; row < 6; ++row)
    for (int column = 0; column < 6; ++column)
      EXPECT_EQ(at(6 + column, 194 + row), glyph_bit('C', column, row) ? ui_colours[0] : ui_colours[2]);
}

TEST_F(Gui, ClosingTheWindowEndsTheRunLikeASignal) {
  // In a child: the ending signal is the process's own for the rest of its life.
  EXPECT_EXIT(
      {
        backend->closing = true;
        keyboard_key_waiting();
        int received = signal_received();
        // A box waiting when the window goes answers at once, with no.
        int answer = yes_no_box(Lines{"Stop this compliation?"});
        std::exit(received == SIGHUP && answer == 0 && cancel_check() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Standard input as the test sets it, put back when the test ends.
class StandardInput {
 public:
  explicit StandardInput(const char* keys) : saved_(dup(0)) {
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    if (write(ends[1], keys, std::strlen(keys)) < 0) std::abort();
    close(ends[1]);
    dup2(ends[0], 0);
    close(ends[0]);
  }
  ~StandardInput() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

TEST_F(Gui, WithNobodyToSeeTheWindowAndNoInputLeftBoxesTakeTheirDefault) {
  // The window stopped being one anybody sees, and standard input is at its
  // end: no answer can come, and no box may wait for one.
  backend->invisible = true;
  StandardInput at_end("");
  EXPECT_EQ(screen_continue_box(Lines{"Sorry, ZORVEX can't find:", "BLY0001.TGA"}), 1);
  EXPECT_EQ(screen_yes_no_box(Lines{"Stop this compliation?"}), 0);
  input_state.buttons = 1;
  wait_left_release();
  EXPECT_FALSE(backend->closing) << "the boxes waited until the backend gave up";
  EXPECT_LT(backend->pumps, 20);
  EXPECT_EQ(signal_received(), 0);
  EXPECT_TRUE(screen_as_before());
}

TEST_F(Gui, WithNobodyToSeeTheWindowTheConsoleStillAnswers) {
  backend->invisible = true;
  StandardInput keys("xy");
  EXPECT_EQ(screen_yes_no_box(Lines{"Stop this compliation?"}), 1);
  EXPECT_TRUE(screen_as_before());
}

TEST(TextForms, BoxesPrintWithoutAWindow) {
  ASSERT_EQ(graphics_on, 0);
  EXPECT_EQ(continue_box(Lines{"Sorry, ZORVEX can't find:", "BLY0001.TGA"}), 1);
  // A wait without the graphics display reads no mouse and returns at once.
  input_state.buttons = 1;
  wait_left_release();
}

}  // namespace
