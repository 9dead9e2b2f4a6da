// The worker pool: frames made side by side, in text mode. Worker threads
// make and settle the frames (frame_pipeline.h), each with its own reader
// and component files, exactly as the inline run does one after the other;
// the main thread (the writer) alone writes, to the animation and to the
// console, in frame order, so that the run says and makes exactly what the
// inline run does.
//
// A frame sees the frame before by waiting for it: for its palette, where
// its choice leaves entries above the grey ramp unchosen, and for its final
// pixels and dither carry (/D), with which the worker puts the start of
// its own frame right (it was fitted with a guess) before it matches a
// quality frame's entries and builds the frame as the animation holds it.
// Each frame's messages and status line are kept in a record of its own
// and shown when the writer comes to it; the writer answers ESC, BACKSPACE
// and the signals while it waits. At most twice as many frames as workers
// are under way at once.
#pragma once
#include <cstdint>

#include "colour/weighted_histogram.h"
#include "driver/run.h"

// The threads that work on frames (/J): how many a run asks for, and
// whether the user has heard that fewer could be started, which /G's two
// passes, each starting theirs, say once.
struct Workers {
  int count = 1;
  bool short_said = false;
};
// /J, or one for each usable processor; never more than the frames, and
// one on the graphics display.
Workers frame_workers(const RunSettings& settings);

// What both return when not one worker thread could be started (a limit on
// processes or on address space): nothing is done then, and the caller
// makes the frames one at a time. When only some could, the others' frames
// go to those, which gives the same animation, and standard error says so.
constexpr int PARALLEL_NOT_RUN = -1;

// The frame loop of convert_all; a stop leaves the animation open, as the
// serial loop does. 1 when every frame was made, 0 when the run stopped.
int convert_in_parallel(Run* run, Workers* workers);
// The first pass of /G: the colours of every frame and their counts into
// the histogram, added in frame order.
int gather_in_parallel(Run* run, Workers* workers, AnimationHistogram* histogram);
