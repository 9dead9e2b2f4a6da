// The FLC animation file (magic 0xAF12) at any even frame size, with 8-bit
// palettes and its delay in milliseconds: the header's fields and the
// frames' chunks. The file itself is written by the animation writer
// (fli_writer.h), which calls these for an FLC.
#pragma once
#include <cstdint>

#include "colour/rgb.h"
#include "stage/frame_size.h"

// Frame sizes an FLC takes: an odd width breaks the last column of several
// players, and every field holds 4,096.
constexpr int16_t FLC_MAX_SIDE = 4096;
bool flc_size_allowed(FrameSize size);

// The buffer that holds the largest frame of this size.
uint32_t flc_frame_buffer_bytes(FrameSize size);

// A frame into buffer: first, the whole picture and palette (the old ones
// are not looked at); otherwise what changed from old to new. Returns its
// size. Needs a RowWorkspaceScope (build_animation_frame gives one).
uint32_t flc_build_frame(uint8_t* buffer, FrameSize size, const uint8_t* old_pixels, const Rgb8* old_palette,
                         const uint8_t* new_pixels, const Rgb8* new_palette, bool first);

// The 128 header bytes of a file being written (flags 0, no frames yet).
void flc_start_header(uint8_t* header, FrameSize size, uint32_t delay_ms);
// Finished: flags 3, the frame count without the ring frame, the offset of
// the second frame, which players seek to after the ring frame.
void flc_finish_header(uint8_t* header, uint32_t frame_two_offset);
