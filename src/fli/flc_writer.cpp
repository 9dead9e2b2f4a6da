// The FLC file, all fields little-endian:
//   header, 128 bytes: u32 file size, u16 magic 0xAF12, u16 frames (the ring
//     frame not counted), u16 width, u16 height, u16 depth 8, u16 flags (3
//     when finished), u32 delay in milliseconds, u16 0, u32 creation date,
//     u32 creator, u32 update date, u32 updater (all 0: the file is the same
//     whenever it is made), u16 aspect x 1, u16 aspect y 1, 38 bytes of 0,
//     u32 offset of frame 1 (128), u32 offset of frame 2, 40 bytes of 0.
//   No prefix chunk and no postage stamp: one common reader refuses a file
//     that has the first.
//   frames (the first, the deltas, the ring frame back to the first): a
//     16-byte header (u32 frame size, u16 0xF1FA, u16 chunk count, 8 bytes
//     of 0: one player reads them as a delay and a size of the frame's own)
//     and its chunks (u32 size, even, the 6-byte header included; u16 type):
//     the palette (4) when it changed, then the pixels: the byte-run form
//     (15) in the first frame; in every later one the word delta (7), or
//     the byte-run where it is smaller.
#include "fli/flc_writer.h"

#include <cstdint>

#include "fli/animation_format.h"
#include "fli/colour_encoder.h"
#include "fli/flc_encoders.h"
#include "fli/row_packing.h"

namespace {

constexpr uint16_t FLC_MAGIC = 0xAF12;
constexpr uint32_t FIRST_FRAME_OFFSET = 128;

// The header fields of FLC's own, after the delay.
enum FlcHeaderAt : int { AT_ASPECT_X = 38, AT_ASPECT_Y = 40, AT_FRAME_ONE = 80, AT_FRAME_TWO = 84 };

void put_flc_header_fields(uint8_t* header, FrameSize, uint32_t delay_ms) {
  put_u32(header + AT_SPEED, delay_ms);
  put_u16(header + AT_ASPECT_X, 1);
  put_u16(header + AT_ASPECT_Y, 1);
  put_u32(header + AT_FRAME_ONE, FIRST_FRAME_OFFSET);
}

// Players seek to the second frame after the ring frame.
void finish_flc_header(uint8_t* header, uint32_t frame_two_offset) { put_u32(header + AT_FRAME_TWO, frame_two_offset); }

uint8_t* flc_colour_data(const FrameStep& step, uint8_t* data) {
  if (step.form == FrameForm::whole) return encode_colour_full(step.after.palette, data);
  return encode_colour_range(step.before.palette, step.after.palette, data);
}

// The word delta when it takes no more bytes than the byte-run picture, its
// end; null otherwise, the byte-run picture then planned in the workspace.
// One form is packed first and whole, the other only while it can still be
// the smaller: the delta where its floor is below half the byte-run's (a
// delta's floor falls further below its bytes than a byte-run's, and a
// delta that wins mostly wins by far).
uint8_t* smaller_of_delta_and_byte_run(const uint8_t* old_pixels, const uint8_t* new_pixels, FrameSize size,
                                       uint8_t* data) {
  const uint32_t byte_run_least = byte_run_floor(new_pixels, size.width, size.height);
  const uint32_t delta_least = flc_word_delta_floor(old_pixels, new_pixels, size);
  if (2 * delta_least <= byte_run_least) {
    uint8_t* end = flc_encode_word_delta(old_pixels, new_pixels, data, size);
    return plan_byte_run_below(new_pixels, size.width, size.height, static_cast<uint32_t>(end - data)) ? nullptr
                                                                                                        : end;
  }
  const uint32_t byte_run_bytes = plan_byte_run_below(new_pixels, size.width, size.height, UINT32_MAX);
  return flc_encode_word_delta_within(old_pixels, new_pixels, data, size, byte_run_bytes);
}

// The pixel chunk is always there: a frame of no chunks trips players (the
// word delta of two equal pictures still writes a row). Later frames take
// the smaller of the delta and the byte-run of the whole picture (the delta
// where they tie), which every player reads in any frame. Never the pixels
// as they are: players read that chunk two ways.
PixelData flc_pixel_data(const FrameStep& step, FrameSize size, uint8_t* data) {
  const uint8_t* pixels = step.after.pixels;
  if (step.form == FrameForm::change) {
    if (uint8_t* end = smaller_of_delta_and_byte_run(step.before.pixels, pixels, size, data))
      return {end, ChunkType::word_delta};
  } else {
    plan_byte_run_below(pixels, size.width, size.height, UINT32_MAX);
  }
  return {put_byte_run_plan(pixels, size.width, size.height, data), ChunkType::byte_run};
}

}  // namespace

bool flc_size_allowed(FrameSize size) {
  return size.width >= 2 && size.width <= FLC_MAX_SIDE && size.width % 2 == 0 && size.height >= 1 &&
         size.height <= FLC_MAX_SIDE;
}

uint32_t flc_frame_buffer_bytes(FrameSize size) {
  return FRAME_HEADER_BYTES + CHUNK_HEADER_BYTES + COLOUR_FULL_BYTES + CHUNK_HEADER_BYTES +
         flc_pixel_data_bound(size);
}

const AnimationFormatOps FLC_FORMAT = {
    FLC_MAGIC,       put_flc_header_fields, finish_flc_header,      ChunkType::colour_256,
    flc_colour_data, flc_pixel_data,        flc_frame_buffer_bytes, true,
};
