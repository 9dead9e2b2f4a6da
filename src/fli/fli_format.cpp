// The FLI format's tables (magic 0xAF11, 320 x 200 or the size given, a
// 6-bit palette, the delay a u16 in 1/70 s and 110 reserved bytes of 0
// after it): the colour chunk (11) before the pixel chunk (12 delta, 15
// byte-run, 16 the pixels as they are). The plain table keeps the bytes
// the plain run has always made; the every-player table takes one colour
// packet a frame and the smallest pixel data every player reads.
#include <cstring>

#include "fli/animation_format.h"
#include "fli/colour_encoder.h"
#include "fli/fli_writer.h"
#include "fli/pixel_encoders.h"
#include "fli/row_packing.h"

namespace {

constexpr uint16_t FLI_MAGIC = 0xAF11;

// The frame headers and a whole colour chunk come before the pixel data.
constexpr uint32_t FRAME_OVERHEAD_BYTES =
    FRAME_HEADER_BYTES + CHUNK_HEADER_BYTES + COLOUR_FULL_BYTES + CHUNK_HEADER_BYTES;
// An encoder tests its limit after each row, and a row of delta takes at
// most three bytes a pixel and its count.
constexpr uint32_t largest_pixel_data(FrameSize size) {
  const uint32_t given_up = ENCODER_GIVE_UP_BYTES + 3 * uint32_t(size.width) + 3;
  const uint32_t copied = uint32_t(size.pixels());
  return given_up > copied ? given_up : copied;
}
static_assert(FRAME_OVERHEAD_BYTES + largest_pixel_data(FLI_FRAME) <= COMPRESSION_BUFFER_BYTES,
              "the largest frame must fit the compression buffer");

void put_fli_header_fields(uint8_t* header, FrameSize, uint32_t speed) { put_u16(header + AT_SPEED, speed); }

void finish_fli_header(uint8_t*, uint32_t) {}

uint8_t* plain_colour_data(const FrameStep& step, uint8_t* data) {
  if (step.form == FrameForm::whole) return encode_colour_full(step.after.palette, data);
  return encode_colour_delta(step.before.palette, step.after.palette, data);
}

uint8_t* every_player_colour_data(const FrameStep& step, uint8_t* data) {
  if (step.form == FrameForm::whole) return encode_colour_full(step.after.palette, data);
  return encode_colour_range(step.before.palette, step.after.palette, data);
}

PixelData plain_pixel_data(const FrameStep& step, FrameSize size, uint8_t* data) {
  if (step.form == FrameForm::whole)
    return {encode_byte_run(step.after.pixels, data, size.width, size.height), ChunkType::byte_run};
  return {encode_delta(step.before.pixels, step.after.pixels, data, size.width, size.height), ChunkType::delta};
}

// The smallest of the delta (a changed frame only), the byte-run of the
// whole picture and the pixels as they are, every row packed for its
// fewest bytes: every player reads a byte-run chunk in any frame.
PixelData smallest_pixel_data(const FrameStep& step, FrameSize size, uint8_t* data) {
  uint32_t smallest = static_cast<uint32_t>(size.pixels());
  PixelData chosen{nullptr, ChunkType::copy};
  if (step.form == FrameForm::change) {
    uint8_t* end =
        encode_delta(step.before.pixels, step.after.pixels, data, size.width, size.height, encode_packed_delta_line);
    if (end != nullptr) {
      chosen = {end, ChunkType::delta};
      smallest = static_cast<uint32_t>(end - data);
    }
  }
  if (uint8_t* end = put_byte_run_below(step.after.pixels, size.width, size.height, smallest, data))
    chosen = {end, ChunkType::byte_run};
  return chosen;
}

}  // namespace

uint32_t compression_buffer_bytes(FrameSize size) {
  const uint32_t needed = FRAME_OVERHEAD_BYTES + largest_pixel_data(size);
  return needed > COMPRESSION_BUFFER_BYTES ? needed : COMPRESSION_BUFFER_BYTES;
}

const AnimationFormatOps FLI_FORMAT = {
    FLI_MAGIC,          put_fli_header_fields,    finish_fli_header,        ChunkType::colour_64,
    plain_colour_data,  plain_pixel_data,         compression_buffer_bytes, false,
};

const AnimationFormatOps FLI_EVERY_PLAYER_FORMAT = {
    FLI_MAGIC,                 put_fli_header_fields, finish_fli_header,        ChunkType::colour_64,
    every_player_colour_data,  smallest_pixel_data,   compression_buffer_bytes, true,
};
