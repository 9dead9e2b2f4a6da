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

#include "fli/little_endian.h"

#include <cstdint>
#include <cstring>

#include "fli/flc_encoders.h"
#include "fli/row_packing.h"

namespace {

constexpr uint32_t FRAME_HEADER_BYTES = 16;
constexpr uint32_t CHUNK_HEADER_BYTES = 6;
constexpr uint16_t FLC_MAGIC = 0xAF12;
constexpr uint16_t FRAME_MAGIC = 0xF1FA;
constexpr uint16_t CHUNK_COLOUR = 4;
constexpr uint16_t CHUNK_WORD_DELTA = 7;
constexpr uint16_t CHUNK_BYTE_RUN = 15;
constexpr uint16_t FLC_DEPTH = 8;
constexpr uint16_t FLC_FINISHED = 3;
constexpr uint32_t FIRST_FRAME_OFFSET = 128;

constexpr int AT_MAGIC = 4;
constexpr int AT_WIDTH = 8;
constexpr int AT_HEIGHT = 10;
constexpr int AT_DEPTH = 12;
constexpr int AT_FLAGS = 14;
constexpr int AT_DELAY = 16;
constexpr int AT_ASPECT_X = 38;
constexpr int AT_ASPECT_Y = 40;
constexpr int AT_FRAME_ONE = 80;
constexpr int AT_FRAME_TWO = 84;


// The chunk whose data runs from chunk + 6 to end, its header filled in.
uint8_t* close_chunk(uint8_t* chunk, uint8_t* end, uint16_t type) {
  put_u32(chunk, static_cast<uint32_t>(end - chunk));
  put_u16(chunk + 4, type);
  return end;
}

}  // namespace

bool flc_size_allowed(FrameSize size) {
  return size.width >= 2 && size.width <= FLC_MAX_SIDE && size.width % 2 == 0 && size.height >= 1 &&
         size.height <= FLC_MAX_SIDE;
}

uint32_t flc_frame_buffer_bytes(FrameSize size) {
  return FRAME_HEADER_BYTES + CHUNK_HEADER_BYTES + FLC_COLOUR_FULL_BYTES + CHUNK_HEADER_BYTES +
         flc_pixel_data_bound(size);
}

namespace {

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

}  // namespace

uint32_t flc_build_frame(uint8_t* buffer, FrameSize size, const uint8_t* old_pixels, const Rgb8* old_palette,
                         const uint8_t* new_pixels, const Rgb8* new_palette, bool first) {
  std::memset(buffer, 0, FRAME_HEADER_BYTES);
  uint16_t chunks = 0;
  uint8_t* chunk = buffer + FRAME_HEADER_BYTES;
  uint8_t* data = chunk + CHUNK_HEADER_BYTES;
  uint8_t* end = first ? flc_encode_colour_full(new_palette, data)
                       : flc_encode_colour_delta(old_palette, new_palette, data);
  if (end != data) {
    chunk = close_chunk(chunk, end, CHUNK_COLOUR);
    ++chunks;
  }
  data = chunk + CHUNK_HEADER_BYTES;
  // The pixel chunk is always there: a frame of no chunks trips players.
  // Later frames take the smaller of the delta and the byte-run of the
  // whole picture (the delta where they tie), which every player reads in
  // any frame.
  end = first ? nullptr : smaller_of_delta_and_byte_run(old_pixels, new_pixels, size, data);
  if (end) {
    chunk = close_chunk(chunk, end, CHUNK_WORD_DELTA);
  } else {
    if (first) plan_byte_run_below(new_pixels, size.width, size.height, UINT32_MAX);
    chunk = close_chunk(chunk, put_byte_run_plan(new_pixels, size.width, size.height, data), CHUNK_BYTE_RUN);
  }
  ++chunks;
  const auto frame_size = static_cast<uint32_t>(chunk - buffer);
  put_u32(buffer, frame_size);
  put_u16(buffer + 4, FRAME_MAGIC);
  put_u16(buffer + 6, chunks);
  return frame_size;
}

void flc_start_header(uint8_t* header, FrameSize size, uint32_t delay_ms) {
  put_u16(header + AT_MAGIC, FLC_MAGIC);
  put_u16(header + AT_WIDTH, static_cast<uint32_t>(size.width));
  put_u16(header + AT_HEIGHT, static_cast<uint32_t>(size.height));
  put_u16(header + AT_DEPTH, FLC_DEPTH);
  put_u32(header + AT_DELAY, delay_ms);
  put_u16(header + AT_ASPECT_X, 1);
  put_u16(header + AT_ASPECT_Y, 1);
  put_u32(header + AT_FRAME_ONE, FIRST_FRAME_OFFSET);
}

void flc_finish_header(uint8_t* header, uint32_t frame_two_offset) {
  put_u16(header + AT_FLAGS, FLC_FINISHED);
  put_u32(header + AT_FRAME_TWO, frame_two_offset);
}
