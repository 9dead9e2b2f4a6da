// The inline executor: each frame made, settled and written before the
// next is begun, on the calling thread. It runs /J1, the graphics display
// of /V (whose calls are its hooks), a run where no worker thread could be
// started, and the web page's one thread; the worker pool (parallel_run.h)
// makes the same calls side by side.
#pragma once
#include "colour/weighted_histogram.h"
#include "driver/run.h"
#include "picture/component_files.h"

// The frame loop: 1 when every frame was made, 0 when the run stopped (a
// stop leaves the animation open with the frames written so far).
int convert_inline(Run* run, ComponentFiles* files);
// The first pass of /G: every frame's colours and their counts into the
// histogram, in frame order.
int gather_inline(Run* run, ComponentFiles* files, AnimationHistogram* histogram);
