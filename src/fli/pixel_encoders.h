// Pixel chunk data of the animation file: the byte-run form of a whole
// picture (chunk type 15) and the line-compressed delta from the previous
// picture (chunk type 12). Both write straight into the compression buffer
// and give up when the row data reaches ENCODER_GIVE_UP_BYTES; the frame is
// then stored uncompressed. The byte layouts are described in the .cpp.
#pragma once
#include <cstdint>

#include "stage/frame_size.h"

// Row data at which an encoder stops: the limit is tested after each row, so
// the data can overshoot it by one row's encoding (at most 961 bytes of delta,
// 324 of byte-run), which the 65,060-byte compression buffer still holds
// behind the frame header and a full colour chunk.
constexpr int ENCODER_GIVE_UP_BYTES = 60000;

// How a row is written: the plain run's encoders below, or the packed ones
// of the fewest bytes (row_packing.h).
using ByteRunLine = uint8_t* (*)(const uint8_t* row, uint8_t* destination, int width);
using DeltaLine = uint8_t* (*)(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination, int width);
// One row: its packet count and packets. Returns the end of the row's data.
uint8_t* encode_byte_run_line(const uint8_t* row, uint8_t* destination, int width = FLI_FRAME.width);
uint8_t* encode_delta_line(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                           int width = FLI_FRAME.width);
// The packed delta row of the FLI: its packet count byte and packets.
uint8_t* encode_packed_delta_line(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination, int width);

// Whole picture as byte runs. Returns the end of the data, padded to an even
// length, or null when the encoding gives up.
uint8_t* encode_byte_run(const uint8_t* pixels, uint8_t* destination, int width = FLI_FRAME.width,
                         int height = FLI_FRAME.height, ByteRunLine line = encode_byte_run_line);

// Changes from old to new. Returns the end of the data, padded to an even
// length; destination itself, nothing written, when the pictures are equal;
// null when the encoding gives up.
uint8_t* encode_delta(const uint8_t* old_pixels, const uint8_t* new_pixels, uint8_t* destination,
                      int width = FLI_FRAME.width, int height = FLI_FRAME.height, DeltaLine line = encode_delta_line);

// Scans; none looks past the limit it is given.
// How many pixels from the start equal the first one, at most limit.
int same_run(const uint8_t* pixels, int limit);
// How many leading positions hold equal values in a and b, at most limit.
int equal_prefix(const uint8_t* a, const uint8_t* b, int limit);
// The first position i < length at which old and new agree on the `minimum`
// pixels from i on (or on all that is left of the range when fewer remain);
// length when there is none.
int until_agreement(const uint8_t* old_pixels, const uint8_t* new_pixels, int length, int minimum);
// The first position within the first length pixels at which at least
// `minimum` equal pixels begin, counting only pixels inside the length;
// length when there is none.
int find_run(const uint8_t* pixels, int length, int minimum);
