// The frame loop with frames worked on side by side, in text mode: worker
// threads read, resample, choose the colours of and fit the frames, each
// with its own reader and component files; the main thread alone writes,
// to the animation and to the console, in frame order, so that the run
// says and makes exactly what the serial run does.
//
// Between frames, the main thread (the writer) settles what depends on the
// frames before: the palette chain is honoured by the workers themselves
// (a frame whose choice leaves entries above the grey ramp unchosen waits
// for the palette of the frame before), and the dither carry (/D) by the
// writer, which puts the start of each frame right with the true incoming
// error (refit_with_true_carry). Each frame's messages and status line are
// kept in a record of its own and shown when the writer comes to it; the
// writer answers ESC, BACKSPACE and the signals while it waits. At most
// twice as many frames as workers are under way at once.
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
