// The third form of the command line, `zorvex <video> <outfile>`: the clip
// probed before any work, and the animation's delay and length worked out
// from it (its frames come from the clip's frame source, frame_source.h).
#pragma once
#include <cstdint>
#include <string>

#include "driver/run_settings.h"

// The first operand names a video: neither "@<list>" nor number-like
// (digits with an optional '-', which stays a frame count, valid or not).
bool operand_names_video(const char* operand);

// What the output counts its delay in: 1/70 s for FLI, milliseconds for FLC.
int32_t output_units_per_second(const RunSettings& settings);
// The delay between frames in the output's unit: /S's milliseconds, or the
// source's frame duration, rounded, at least 1.
int32_t video_output_delay(const RunSettings& settings, int32_t units_per_second);

// Once the options are read: the clip probed, its delay and frame count
// set, the lines about its rates printed. An empty result goes on; any
// other is the refusal to print.
std::string prepare_video_input(RunSettings& settings);
