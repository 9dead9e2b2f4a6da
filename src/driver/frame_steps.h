// The steps of a frame that both frame loops take, the serial loop one
// frame at a time and the parallel run side by side: the name of the
// frame's picture, the settings its stages are told, the frame built as
// the animation holds it, and its writing (frame 0 waits on disk for the
// ring frame). Neither loop is called from here.
#pragma once
#include <cstdint>
#include <string>

#include "driver/run.h"

// The frame as the status line counts it: from 1 in the list form, as
// numbered in the numbered form (whose frame 0 is the one before the first).
struct FrameCount {
  int shown;
  int total;
};
FrameCount frame_count(const RunSettings& settings, int16_t frame);

// The picture of run->frame: built from the prefix, or the next name of the
// list that still opens (one that has gone since it was counted is skipped,
// and the list then ends a picture short).
int next_frame_name(Run* run, std::string& frame_name);
// What the stages of a frame are told.
FrameSettings frame_settings(const Run& run, int16_t frame);
// A frame as the animation holds it, built ahead of its writing (by a
// worker); its bytes from the arena, freed by whoever holds it.
struct BuiltFrame {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
};
// The finished frame (upright, its palette set) written as run->frame of
// the animation, with a compression buffer of its own. built: the frame as
// build_frame_ahead made it (none: built here); first_built: the first
// frame's, which the file is created with at the second frame.
int write_converted_frame(Run* run, const Raster* frame, const BuiltFrame& built = {},
                          const BuiltFrame& first_built = {});
// The frame built as the animation holds it: the first frame (old_frame
// null) whole, any other as the change from old_frame. Only reads the run.
int build_frame_ahead(const Run& run, const Raster* old_frame, const Raster* frame, BuiltFrame* built);
// Frame 0's file on disk gone, at the end of every run.
void remove_frame_zero();
