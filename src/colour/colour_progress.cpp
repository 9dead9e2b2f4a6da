// Progress lines of the colour steps on the graphics display, one routine a
// line. Text mode shows none of them: its progress is the frame status line.
#include <cstdio>

#include "colour/colour_internal.h"
#include "display/text.h"
#include "display/video.h"
#include "ui/messages.h"

namespace {

ColourProgressObserver observer = nullptr;

void progress_line(int column, int row, const char* text) {
  if (observer) observer(column, row, text);
  if (!graphics_on) return;
  draw_text(text, column, row, ui_colours[0], blit_bits, ui_colours[2]);
}

}  // namespace

void set_colour_progress_observer(ColourProgressObserver o) { observer = o; }

void show_histogram_start() {
  if (graphics_on) draw_frame_status();
  progress_line(0, 20, "Making color histogram");
}

void show_histogram_line(int y, int height) {
  char text[40];
  std::snprintf(text, sizeof text, "%3d of %d", y, height);
  progress_line(0, 30, text);
}

void show_colour_count(int32_t count) {
  char text[40];
  std::snprintf(text, sizeof text, "%ld colors in picture", long(count));
  progress_line(0, 40, text);
}

void show_search_pass(int pass, int threshold) {
  char text[40];
  std::snprintf(text, sizeof text, "Pass %d threshold %d", pass, threshold);
  progress_line(0, 50, text);
}

void show_final_pass(int threshold) {
  char text[40];
  std::snprintf(text, sizeof text, "Final Pass threshold %d", threshold);
  progress_line(0, 50, text);
}

void show_fitting_start() { progress_line(0, 60, "Fitting to color map"); }

void show_fitting_line(int line, int height) {
  char text[40];
  std::snprintf(text, sizeof text, "%3d of %d", line, height);
  progress_line(0, 70, text);
}
