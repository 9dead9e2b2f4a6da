/*
 * Routes messages and questions by graphics_on: at 1 they become boxes that wait for the user,
 * otherwise printed lines, with questions answered through keyboard_read_key. The single-text
 * forms wrap their text in a null-terminated list and share the path of the list forms.
 */
#include "ui/messages.h"

#include <cstdio>

#include "display/video.h"
#include "display/text.h"
#include "display/window.h"
#include "ui/boxes.h"
#include "ui/keyboard.h"

void message_box(const char* text) {
  const char* lines[] = {text, nullptr};
  continue_box(lines);
}

int continue_box(const char* const* lines) {
  if (graphics_on == 1) return screen_continue_box(lines);
  for (const char* const* line = lines; *line; ++line) std::printf("%s\n", *line);
  return 1;
}

namespace {

class DisplayMessages final : public MessageSink {
 public:
  void show(const char* const* lines, bool own_line) override {
    // draw_frame_status leaves its printed line open, so without this break the message would run
    // on behind the dots.
    if (own_line && graphics_on == 0) std::printf("\n");
    continue_box(lines);
  }
};

}  // namespace

MessageSink* display_message_sink() {
  static DisplayMessages sink;
  return &sink;
}

// The -1 for a box that could not open is non-zero: compare the result with 1, or it passes for a
// yes.
int ask_yes_no(const char* text) {
  const char* lines[] = {text, nullptr};
  return yes_no_box(lines);
}

int yes_no_box(const char* const* lines) {
  if (graphics_on == 1) return screen_yes_no_box(lines);
  for (const char* const* line = lines; *line; ++line) std::printf("%s\n", *line);
  return text_yes_no();
}

int text_yes_no() {
  std::printf("Y/N? ");
  std::fflush(stdout);
  for (;;) {
    // A negative key is tested before the mask, since -1 & 0xFF would be 255 and the loop would go
    // on asking.
    int key = keyboard_read_key();
    // With no more input to come (or a signal arriving) the answer is no.
    int c = key < 0 ? 'n' : key & 0xFF;
    if (c == 'n' || c == 'N') {
      std::printf("No\n");
      return 0;
    }
    if (c == 'y' || c == 'Y') {
      std::printf("Yes\n");
      return 1;
    }
  }
}

void draw_frame_status(int shown, int total, bool colour_pass) {
  if (graphics_on == 1) {
    char text[64];
    std::snprintf(text, sizeof text, colour_pass ? " Colours of frame %i of %i" : " Processing frame %i of %i",
                  shown, total);
    draw_text(text, 0, 193, ui_colours[0], blit_bits, ui_colours[2]);
    // The window's title tells the same, also while the window is covered.
    char title[64];
    std::snprintf(title, sizeof title, colour_pass ? "ZORVEX - colours of frame %i of %i" : "ZORVEX - frame %i of %i",
                  shown, total);
    window_set_title(title);
    return;
  }
  // The newline comes first and none follows, so the flush is needed to make the unfinished line
  // appear at once.
  std::printf(colour_pass ? "\n**Gathering colours of frame %i of %i..." : "\n**Processing frame %i of %i...", shown,
              total);
  std::fflush(stdout);
}
