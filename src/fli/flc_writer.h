// The FLC animation file (magic 0xAF12) at any even frame size, with 8-bit
// palettes and its delay in milliseconds: its table of operations
// (FLC_FORMAT, animation_format.h) and its limits. The file itself is
// written by the animation writer (fli_writer.h) through the table.
#pragma once
#include <cstdint>

#include "stage/frame_size.h"

// Frame sizes an FLC takes: an odd width breaks the last column of several
// players, and every field holds 4,096.
constexpr int16_t FLC_MAX_SIDE = 4096;
bool flc_size_allowed(FrameSize size);

// The buffer that holds the largest frame of this size.
uint32_t flc_frame_buffer_bytes(FrameSize size);
