// Chunk data of the FLC animation file: the byte-run form of the first
// frame (chunk type 15) and the word-oriented delta of every later frame
// (type 7); the 8-bit palette is the colour encoders' (colour_encoder.h).
// All write into the caller's buffer and
// return the end of their data, padded to an even length; the byte layouts
// are described in the .cpp. Nothing here gives up: an FLC frame is always
// compressed, since the uncompressed chunk is read two ways by players.
// The pixel encoders pack their rows in the workspace of a
// RowWorkspaceScope (row_packing.h).
#pragma once
#include <cstdint>

#include "fli/row_packing.h"
#include "stage/frame_size.h"

// Bytes the data of any pixel chunk of a frame of this size fits in, the
// pad included (the byte-run and the delta both stay below it).
uint32_t flc_pixel_data_bound(FrameSize size);

// Whole picture as byte runs, every row with at most ROW_MAX_PACKETS packets.
uint8_t* flc_encode_byte_run(const uint8_t* pixels, uint8_t* destination, FrameSize size);
// One row: its packet count and packets.
uint8_t* flc_encode_byte_run_line(const uint8_t* row, uint8_t* destination, int width);

// Changes from old to new, two pixels a word; the width must be even. Two
// equal pictures give one row of no packets: a chunk players take whole.
uint8_t* flc_encode_word_delta(const uint8_t* old_pixels, const uint8_t* new_pixels, uint8_t* destination,
                               FrameSize size);
// The same when it takes no more than limit bytes; null otherwise, what it
// wrote left over, stopped as soon as its rows so far and the floor of
// those left pass the limit.
uint8_t* flc_encode_word_delta_within(const uint8_t* old_pixels, const uint8_t* new_pixels, uint8_t* destination,
                                      FrameSize size, uint32_t limit);
// Fewer bytes than the word delta can take, found in a pass over the pixels.
uint32_t flc_word_delta_floor(const uint8_t* old_pixels, const uint8_t* new_pixels, FrameSize size);
// One changed row's packets (without its count word); *packets gets their number.
uint8_t* flc_encode_word_delta_line(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                                    int width, int* packets);
