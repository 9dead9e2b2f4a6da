// A web page has no window for the program to open: the run goes on as it
// does where no display is to be had, and the page shows the animation.
#include "display/display_backend.h"

namespace {

uint8_t unseen[FLI_FRAME.pixels()];

class NoWindow final : public DisplayBackend {
 public:
  bool open(const char*) override { return false; }
  void close() override {}
  bool visible() override { return false; }
  uint8_t* framebuffer() override { return unseen; }
  void set_palette(int, int, const Rgb*) override {}
  void present(bool) override {}
  void wait_frame() override {}
  void wait_event(int) override {}
  void pump_events() override {}
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
  void take_motion(int* dx, int* dy) override { *dx = *dy = 0; }
  int take_buttons() override { return 0; }
  bool close_requested() override { return false; }
  void set_title(const char*) override {}
};

}  // namespace

DisplayBackend* make_sdl_backend(ClockReading) { return new NoWindow; }
