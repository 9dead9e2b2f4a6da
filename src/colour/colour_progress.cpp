// Progress lines of the colour steps on the graphics display, one routine a
// line. Text mode shows none of them: its progress is the frame status line.
#include <cstdio>

#include "colour/colour_internal.h"

namespace {

// Does nothing without an observer, so callers need no test of their own. The text is often a
// caller's local buffer, valid only until this returns.
void progress_line(const StageHooks& hooks, int row, const char* text) {
  if (hooks.observer) hooks.observer->progress_line(row, text);
}

}  // namespace

void show_histogram_start(const StageHooks& hooks) {
  if (hooks.observer) hooks.observer->frame_status();
  progress_line(hooks, 20, "Making color histogram");
}

// fill_cube calls this before reading every tenth line, so y counts the lines done: a height of
// 200 ends at "190 of 200".
void show_histogram_line(const StageHooks& hooks, int y, int height) {
  if (!hooks.observer) return;
  char text[40];
  std::snprintf(text, sizeof text, "%3d of %d", y, height);
  progress_line(hooks, 30, text);
}

void show_colour_count(const StageHooks& hooks, int32_t count) {
  if (!hooks.observer) return;
  char text[40];
  // The cast matches %ld where int32_t is not a long.
  std::snprintf(text, sizeof text, "%ld colors in picture", long(count));
  progress_line(hooks, 40, text);
}

void show_search_pass(const StageHooks& hooks, int pass, int threshold) {
  if (!hooks.observer) return;
  // Two ints of 11 characters give 38 and the terminator: 39 fit.
  char text[40];
  std::snprintf(text, sizeof text, "Pass %d threshold %d", pass, threshold);
  progress_line(hooks, 50, text);
}

void show_final_pass(const StageHooks& hooks, int threshold) {
  if (!hooks.observer) return;
  char text[40];
  std::snprintf(text, sizeof text, "Final Pass threshold %d", threshold);
  // Row 50 again, shared with the numbered passes.
  progress_line(hooks, 50, text);
}

void show_fitting_start(const StageHooks& hooks) { progress_line(hooks, 60, "Fitting to color map"); }

// Called by fit_rows every tenth line, before its stop test.
void show_fitting_line(const StageHooks& hooks, int line, int height) {
  if (!hooks.observer) return;
  char text[40];
  std::snprintf(text, sizeof text, "%3d of %d", line, height);
  progress_line(hooks, 70, text);
}
