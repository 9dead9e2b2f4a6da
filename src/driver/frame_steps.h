// What both executors (the inline run and the worker pool) do around a
// frame's stages: the settings its stages are told, and its writing, in
// frame order (frame 0 waits on disk for the ring frame). Neither executor
// is called from here.
#pragma once
#include <cstdint>
#include <string>

#include "driver/frame_pipeline.h"
#include "driver/run.h"

// What the stages of a frame are told.
FrameSettings frame_settings(const Run& run, int16_t frame);
// The frame, settled, written as frame `number` of the animation (frame 0
// waits on disk for the ring frame, which follows the last). first_built:
// the first frame as built, which the file is created with at the second.
int write_settled_frame(Run* run, int16_t number, const SettledFrame& settled, const BuiltFrame& first_built);
// Frame 0's file on disk gone, at the end of every run.
void remove_frame_zero();
