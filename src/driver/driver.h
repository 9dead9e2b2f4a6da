// The run from start-up to the end: the frame loop, frame 0 on disk, the
// ring frame and the cancel check.
#pragma once
#include <cstdint>

constexpr const char* FRAME_ZERO_FILE = "frame1$$.tmp";

extern int16_t current_frame;
extern int16_t run_succeeded;

int start_up();
void convert_all();
[[noreturn]] void end_run();
void shut_down();
int cancel_check();
