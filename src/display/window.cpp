#include "display/window.h"

#include <cstring>
#include <memory>

#include "display/video.h"
#include "platform/signals.h"

namespace {

DisplayBackend* test_backend = nullptr;
std::unique_ptr<DisplayBackend> sdl_backend;
DisplayBackend* open_backend = nullptr;
bool close_reported = false;

// Drawing may happen before the window opens or after it closes (a message
// box of a failing start-up): it then lands here, where nobody sees it.
uint8_t offscreen[FLI_FRAME.pixels()];

}  // namespace

void window_use_backend(DisplayBackend* backend) {
  if (open_backend && open_backend == test_backend) window_close();
  test_backend = backend;
}

int window_open() {
  if (open_backend) return 1;
  DisplayBackend* backend = test_backend;
  if (!backend) {
    if (!sdl_backend) sdl_backend.reset(make_sdl_backend());
    backend = sdl_backend.get();
  }
  if (!backend->open("ZORVEX")) return 0;
  // A window nobody sees is no display: the run would show nothing, and a
  // box in it would wait for an answer that cannot come.
  if (!backend->visible()) {
    backend->close();
    return 0;
  }
  open_backend = backend;
  close_reported = false;
  std::memset(backend->framebuffer(), 0, FLI_FRAME.pixels());
  screen_raster.pixels = backend->framebuffer();
  return 1;
}

void window_close() {
  if (!open_backend) return;
  // Keep whatever was last on the screen reachable for late drawing.
  std::memcpy(offscreen, open_backend->framebuffer(), FLI_FRAME.pixels());
  screen_raster.pixels = offscreen;
  open_backend->close();
  open_backend = nullptr;
}

DisplayBackend* window_backend() { return open_backend; }

void window_set_palette(int first, int count, const Rgb* entries) {
  if (open_backend) open_backend->set_palette(first, count, entries);
}

void window_wait_frame() {
  if (!open_backend) return;
  open_backend->wait_frame();
  window_refresh();
}

void window_wait_event(int milliseconds) {
  if (open_backend) open_backend->wait_event(milliseconds);
}

void window_refresh() {
  if (!open_backend) return;
  open_backend->pump_events();
  if (open_backend->close_requested() && !close_reported) {
    close_reported = true;
    raise_hangup();
  }
  open_backend->present(false);
}

void window_set_title(const char* title) {
  if (open_backend) open_backend->set_title(title);
}

