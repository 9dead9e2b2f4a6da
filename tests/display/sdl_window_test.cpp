// The SDL2 window itself, on SDL's own window-less video driver (its window
// surface is plain memory the test can read) and a clock the test steps by
// hand: what the window shows, how the paced presents hold a change over
// and show it later, what is painted again, and how soon events are taken.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "display/display_backend.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Clock::time_point fake_now = Clock::time_point{} + 1h;
Clock::time_point read_fake_clock() { return fake_now; }

struct Rgb8 {
  int r, g, b;
  bool operator==(const Rgb8&) const = default;
};

// A palette entry as the window must show it: 6 bits widened to 8.
Rgb8 widened(const Rgb& c) {
  auto w = [](int v) { return (v << 2) | (v >> 4); };
  return {w(c.red), w(c.green), w(c.blue)};
}

constexpr Rgb8 MARKER = {1, 2, 3};   // a colour no palette here makes

class SdlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    backend.reset(make_sdl_backend(&read_fake_clock));
    ASSERT_TRUE(backend->open("ZORVEX")) << SDL_GetError();
    for (Uint32 id = 1; id < 1000 && !window; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i % 64), uint8_t((i / 4) % 64), uint8_t(63 - i % 64)};
    backend->set_palette(0, 256, palette);
    pixels = backend->framebuffer();
    for (int i = 0; i < FLI_FRAME.pixels(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 320) % 251);
    step(1s);
    backend->present(false);
  }
  void TearDown() override {
    if (backend) backend->close();
    unsetenv("SDL_VIDEODRIVER");
  }

  static void step(Clock::duration d) { fake_now += d; }

  SDL_Surface* surface() const { return SDL_GetWindowSurface(window); }

  // The colour at a pixel of the window.
  Rgb8 window_pixel(int x, int y) const {
    SDL_Surface* s = surface();
    Uint32 value = *reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4);
    Uint8 r, g, b;
    SDL_GetRGB(value, s->format, &r, &g, &b);
    return {r, g, b};
  }
  void mark(int x, int y) {
    SDL_Surface* s = surface();
    *reinterpret_cast<Uint32*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4) =
        SDL_MapRGB(s->format, Uint8(MARKER.r), Uint8(MARKER.g), Uint8(MARKER.b));
  }

  // Every window pixel of screen pixel (x, y) shows its colour, with the
  // screen scaled by `scale` at (left, top) of the window; by default as
  // the window opened, a whole multiple of the screen.
  ::testing::AssertionResult shows(int x, int y, int scale = 0, int left = 0, int top = 0) const {
    if (scale == 0) scale = surface()->w / 320;
    Rgb8 want = widened(palette[pixels[y * 320 + x]]);
    for (int j = 0; j < scale; ++j) {
      for (int i = 0; i < scale; ++i) {
        Rgb8 got = window_pixel(left + x * scale + i, top + y * scale + j);
        if (!(got == want)) {
          return ::testing::AssertionFailure() << "screen (" << x << ", " << y << ") shows " << got.r << " "
                                               << got.g << " " << got.b << ", not " << want.r << " " << want.g
                                               << " " << want.b;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<DisplayBackend> backend;
  SDL_Window* window = nullptr;
  Rgb palette[256];
  uint8_t* pixels = nullptr;
};

TEST_F(SdlWindow, ShowsTheScreenScaledCentredWithBlackAround) {
  // The window opens at a whole multiple of the screen that fits the
  // display.
  int scale = surface()->w / 320;
  ASSERT_GE(scale, 1);
  ASSERT_EQ(surface()->w, 320 * scale);
  ASSERT_EQ(surface()->h, 200 * scale);
  int display_width = 0, display_height = 0;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) display_width = usable.w, display_height = usable.h;
  if (display_width > 0) {
    EXPECT_LE(surface()->w, display_width);
    EXPECT_LE(surface()->h, display_height);
  }
  for (int y = 0; y < 200; y += 13)
    for (int x = 0; x < 320; x += 11) ASSERT_TRUE(shows(x, y));
  EXPECT_TRUE(shows(319, 199));

  // A window that is not a whole multiple: the largest factor that fits,
  // centred, black around.
  SDL_SetWindowSize(window, 1000, 700);
  step(1s);
  backend->pump_events();
  backend->present(false);
  ASSERT_EQ(surface()->w, 1000);
  for (int y = 0; y < 200; y += 17)
    for (int x = 0; x < 320; x += 7) ASSERT_TRUE(shows(x, y, 3, 20, 50));
  EXPECT_TRUE(shows(319, 199, 3, 20, 50));
  for (int pass = 0; pass < 2; ++pass) {
    for (Rgb8 c : {window_pixel(19, 300), window_pixel(980, 300), window_pixel(500, 49), window_pixel(500, 650),
                   window_pixel(0, 0), window_pixel(999, 699)})
      EXPECT_EQ(c, (Rgb8{0, 0, 0})) << "pass " << pass;
    // Painting everything again makes the borders black again too.
    for (auto [x, y] : {std::pair{19, 300}, {980, 300}, {500, 49}, {500, 650}, {0, 0}, {999, 699}}) mark(x, y);
    backend->present(true);
  }

  // Any factor: five times.
  SDL_SetWindowSize(window, 1700, 1100);
  step(1s);
  backend->present(false);
  for (int y = 0; y < 200; y += 23)
    for (int x = 0; x < 320; x += 19) ASSERT_TRUE(shows(x, y, 5, 50, 50));
  EXPECT_TRUE(shows(319, 199, 5, 50, 50));

  // Smaller than twice the screen: one to one.
  SDL_SetWindowSize(window, 639, 399);
  step(1s);
  backend->present(false);
  EXPECT_TRUE(shows(0, 0, 1, 159, 99));
  EXPECT_TRUE(shows(319, 199, 1, 159, 99));
}

TEST_F(SdlWindow, ARetraceWaitReturnsAndTheChangeShowsAtTheNextFrame) {
  // Just presented: a change and a retrace wait at once do not paint again
  // within the frame...
  pixels[100 * 320 + 50] ^= 0x40;
  backend->wait_frame();
  backend->present(false);
  EXPECT_FALSE(shows(50, 100));
  step(14ms);
  backend->present(false);
  EXPECT_FALSE(shows(50, 100));
  // ...and the first present after it shows the change.
  step(1ms);
  backend->present(false);
  EXPECT_TRUE(shows(50, 100));

  // A palette change is held over the same way.
  palette[pixels[0]] = {63, 0, 0};
  backend->set_palette(0, 256, palette);
  step(5ms);
  backend->present(false);
  EXPECT_FALSE(shows(0, 0));
  step(10ms);
  backend->present(false);
  EXPECT_TRUE(shows(0, 0));

  // After a quiet spell a change shows at once.
  step(200ms);
  pixels[0] ^= 1;
  backend->present(false);
  EXPECT_TRUE(shows(0, 0));
}

TEST_F(SdlWindow, OnlyChangedRowsArePaintedAgain) {
  // Window rows 3 to 5 show screen row 1; row 150 shows screen row 50.
  mark(10, 4);
  mark(10, 150);
  // Nothing changed: nothing painted, however much later.
  step(1s);
  backend->present(false);
  EXPECT_EQ(window_pixel(10, 4), MARKER);

  std::memset(pixels + 50 * 320, 9, 320);
  step(1s);
  backend->present(false);
  EXPECT_TRUE(shows(3, 50));
  EXPECT_EQ(window_pixel(10, 4), MARKER);

  // A new palette paints everything.
  palette[7] = {1, 2, 3};
  backend->set_palette(7, 1, palette + 7);
  step(1s);
  backend->present(false);
  EXPECT_TRUE(shows(3, 1));

  // So does a window that was covered and shows again.
  mark(10, 4);
  SDL_Event exposed{};
  exposed.type = SDL_WINDOWEVENT;
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(window);
  SDL_PushEvent(&exposed);
  step(1s);
  backend->pump_events();
  backend->present(false);
  EXPECT_TRUE(shows(3, 1));

  // And a forced present, at any moment.
  mark(10, 4);
  backend->present(true);
  EXPECT_TRUE(shows(3, 1));
}

TEST_F(SdlWindow, EventsAreTakenEveryMillisecondAndAtOnceAfterAWait) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = SDL_GetWindowID(window);
  key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  key.key.keysym.sym = SDLK_ESCAPE;
  backend->pump_events();
  SDL_PushEvent(&key);
  // Asked again within the millisecond: the window is not asked.
  backend->pump_events();
  EXPECT_FALSE(backend->key_waiting());
  step(1ms);
  backend->pump_events();
  ASSERT_TRUE(backend->key_waiting());
  EXPECT_EQ(backend->read_key(), 0x011B);

  // What ends a wait for events is taken by the very next pump.
  SDL_PushEvent(&key);
  backend->wait_event(10);
  backend->pump_events();
  EXPECT_TRUE(backend->key_waiting());
}

}  // namespace
