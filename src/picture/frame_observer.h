// What a stage is given besides its data: the question whether to go on,
// and the graphics display's view of the work (none in text mode).
#pragma once
#include "memory/raster.h"
#include "stage/progress.h"

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  // The line that says which frame of how many is being made, again.
  virtual void frame_status() = 0;
  // A stage's progress line at column 0 of the given pixel row.
  virtual void progress_line(int row, const char* text) = 0;
  // The raster repeated over the whole screen, one copy at its own (x, y).
  virtual void show_tiled(const Raster& raster) = 0;
};

struct StageHooks {
  Progress progress;                  // asked at every tenth line, column or pass
  FrameObserver* observer = nullptr;  // null: nothing is shown

  // The progress line and the frame status, when anyone is watching.
  void show_progress(int row, const char* text) const {
    if (!observer) return;
    observer->progress_line(row, text);
    observer->frame_status();
  }
};
