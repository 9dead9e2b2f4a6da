// The graphics display's view of a frame's work (/V): the progress lines,
// the frame status, the pictures tiled, and the palettes as the frame's
// work changes them. Text mode has none.
#pragma once
#include "colour/rgb.h"
#include "picture/frame_observer.h"
#include "stage/frame_size.h"

class FrameDisplay final : public FrameObserver {
 public:
  // Which frame of how many the status line names, and whether the frame
  // is read for the animation's one palette (/G) or converted.
  void set_frame(int shown, int total, bool colour_pass) {
    shown_ = shown;
    total_ = total;
    colour_pass_ = colour_pass;
  }
  // Frames of another size than the screen's (an FLC) are shown whole,
  // scaled to fit the screen with black bars beside them, and so is every
  // raster of that size (the components as they are scaled, the preview of
  // a picture of the frame's size); others are tiled as on an FLI's run.
  void fit_frames_of(FrameSize size) { fitted_ = size; }
  void frame_status() override;
  void progress_line(int row, const char* text) override;
  void show_tiled(const Raster& raster) override;

  // The palette loaded into the display, and the interface colours picked
  // from it; the order of the two decides which colours the interface
  // greys end up with when they had to be set apart.
  void show_palette(const Rgb* palette);
  void pick_colours(const Rgb* palette);

 private:
  void show_fitted(const Raster& raster);

  FrameSize fitted_{0, 0};
  int shown_ = 0;
  int total_ = 0;
  bool colour_pass_ = false;
};
