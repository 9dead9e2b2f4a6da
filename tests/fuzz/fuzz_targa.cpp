// libFuzzer target: any bytes as a Targa file, loaded and then reread line by
// line the way the frame pipeline rereads a picture.
//
// Each input is written to one file in a private directory (under TMPDIR, or
// in /dev/shm when there is one, so that nothing touches a disk), loaded
// with load_picture, and on success every line is read again after
// rewind_picture. Afterwards the
// arena must be whole again: a block that a failure path forgot would
// otherwise only show as an "insufficient memory" many pictures later.
//
// Built a second time with ZORVEX_FUZZ_SCREEN=1 (fuzz_targa_screen), the
// graphics display is on, through a backend without a screen, so that the
// file's origin and sizes also reach the progress lines, the tiled preview
// and the message boxes. That backend always has Enter waiting: the cancel
// check passes it over and every box is answered at once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "memory/arena.h"
#include "picture/picture_reader.h"

#ifndef ZORVEX_FUZZ_SCREEN
#define ZORVEX_FUZZ_SCREEN 0
#endif
#if ZORVEX_FUZZ_SCREEN
#include "display/display_backend.h"
#include "display/video.h"
#include "display/window.h"
#include "driver/frame_display.h"
#include "ui/messages.h"
#endif

namespace {

// Enough for every line buffer the reader accepts and previews of a few
// megapixels; larger pictures take the allocator's refusal, which is a path
// worth covering too. Kept small because the arena poisons its free span on
// every allocation under the sanitizer.
constexpr uint32_t FUZZ_ARENA_PARAGRAPHS = (4u << 20) / PARAGRAPH;

#if ZORVEX_FUZZ_SCREEN
constexpr int KEY_ENTER = 13 | (0x1C << 8);

class AnsweringBackend final : public DisplayBackend {
 public:
  bool open(const char*) override { return true; }
  void close() override {}
  bool visible() override { return true; }   // it answers every box, as a person would
  uint8_t* framebuffer() override { return pixels; }
  void set_palette(int, int, const Rgb*) override {}
  void present(bool) override {}
  void wait_frame() override {}
  void wait_event(int) override {}
  void pump_events() override {}
  bool key_waiting() override { return true; }
  int read_key() override { return KEY_ENTER; }
  void take_motion(int* dx, int* dy) override { *dx = *dy = 0; }
  int take_buttons() override { return 0; }
  bool close_requested() override { return false; }
  void set_title(const char*) override {}

 private:
  uint8_t pixels[FLI_FRAME.pixels()] = {};
};

AnsweringBackend backend;
FrameDisplay display;
#endif

const std::string* picture_name = nullptr;

void start_once() {
  picture_name = &start_fuzz_scratch("PICTURE.TGA", FUZZ_ARENA_PARAGRAPHS);
#if ZORVEX_FUZZ_SCREEN
  window_use_backend(&backend);
  open_display(1);
  if (graphics_on != 1) std::abort();
  set_message_sink(display_message_sink());
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (start_once(), true);
  (void)started;

  write_fuzz_picture(data, size);
  StageHooks hooks;
#if ZORVEX_FUZZ_SCREEN
  hooks.observer = &display;
#endif
  {
    PictureReader reader;
    if (load_picture(&reader, picture_name->c_str(), kind_targa, hooks)) {
      const int16_t height = picture_height(reader);
      if (rewind_picture(&reader)) {
        for (int16_t i = 0; i < height; ++i) {
          if (!read_picture_line(&reader)) break;
          picture_alpha_line(&reader);   // as transparent pixels (/T) ask for it
        }
      }
    }
  }
  unlink(picture_name->c_str());
  check_arena_whole();
  return 0;
}
