// Frames of an FLC's own size on the graphics display: shown whole, scaled
// to fit the 320 x 200 screen and centred between bars of the interface's
// black; rasters of other sizes tiled as on an FLI's run.
#include <gtest/gtest.h>

#include <cstring>

#include "display/memory_backend.h"
#include "display/video.h"
#include "display/window.h"
#include "driver/frame_display.h"
#include "memory/arena.h"
#include "memory/raster.h"

namespace {

constexpr uint8_t SENTINEL = 77;

class FittedFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(arena_init_with(200000), 1);
    display_use_memory_backend();
    open_display(1);
    ASSERT_EQ(graphics_on, 1);
    load_default_palette();
    upload_palette();
    pick_ui_colours();
    std::memset(screen_raster.pixels, SENTINEL, FLI_FRAME.pixels());
  }
  void TearDown() override {
    close_display();
    window_use_backend(nullptr);
  }
  static uint8_t at(int x, int y) { return screen_raster.pixels[y * 320 + x]; }
};

// Four quadrants of their own index.
Raster* quadrants(int16_t w, int16_t h) {
  Raster* r = raster_create(w, h, 0, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r->pixels[y * r->bytes_per_row + x] = static_cast<uint8_t>(1 + (x >= w / 2) + 2 * (y >= h / 2));
  return r;
}

TEST_F(FittedFrames, AFrameOfItsSizeIsScaledToFitBetweenBars) {
  const uint8_t black = static_cast<uint8_t>(ui_colours[0]);
  const struct {
    FrameSize size;
    int left, top, width, height;   // where the frame lands on the screen
  } cases[] = {{{640, 480}, 27, 0, 266, 200}, {{4096, 16}, 0, 99, 320, 1}, {{2, 1}, 0, 20, 320, 160},
               {{1024, 768}, 27, 0, 266, 200}, {{100, 300}, 127, 0, 66, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height));
    std::memset(screen_raster.pixels, SENTINEL, FLI_FRAME.pixels());
    FrameDisplay display;
    display.fit_frames_of(c.size);
    Raster* frame = quadrants(c.size.width, c.size.height);
    ASSERT_NE(frame, nullptr);
    display.show_tiled(*frame);
    raster_free(frame);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
        if (!inside) {
          ASSERT_EQ(at(x, y), black) << x << ", " << y;
          continue;
        }
        // The quadrant of the frame pixel this screen pixel shows.
        const int fx = (x - c.left) * c.size.width / c.width, fy = (y - c.top) * c.size.height / c.height;
        ASSERT_EQ(at(x, y), 1 + (fx >= c.size.width / 2) + 2 * (fy >= c.size.height / 2)) << x << ", " << y;
      }
    }
  }
}

TEST_F(FittedFrames, OtherRastersAreTiledAsBefore) {
  FrameDisplay display;
  display.fit_frames_of({640, 480});
  Raster* preview = quadrants(100, 50);   // a picture's preview
  display.show_tiled(*preview);
  EXPECT_EQ(at(0, 0), 1);
  EXPECT_EQ(at(150, 0), 2);   // the second copy's top-left
  EXPECT_EQ(at(100, 25), 3);
  raster_free(preview);
  FrameDisplay fli;   // no size to fit: an FLI's frame is tiled, as it always was
  Raster* frame = quadrants(320, 200);
  fli.show_tiled(*frame);
  EXPECT_EQ(at(0, 0), 1);
  EXPECT_EQ(at(319, 199), 4);
  raster_free(frame);
}

}  // namespace
