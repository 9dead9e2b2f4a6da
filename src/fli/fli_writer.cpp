// The animation file, all fields little-endian:
//   header, 128 bytes: u32 file size, u16 magic 0xAF11, u16 frame count,
//     u16 width, u16 height (320 x 200), u16 depth 8, u16 flags (0 while being
//     written, 3 when finished), u16 speed (1/70 s), 110 reserved bytes of 0;
//   frames back to back (frame 0, the deltas, the ring frame), each a 16-byte
//     header (u32 frame size, u16 magic 0xF1FA, u16 chunk count, 8 bytes of 0)
//     and its chunks: u32 chunk size (even, the 6-byte header included),
//     u16 type, data. A colour chunk (11) comes before the pixel chunk
//     (12 delta, 15 byte-run, 16 the pixels as they are).
// The header stays in memory while the file is written and is rewritten at
// the start of the file at the end; every frame is built whole in the
// caller's compression buffer and written with one call.
#include "fli/fli_writer.h"

#include "fli/little_endian.h"

#include <cstring>
#include <string>

#include "files/file_layer.h"
#include "fli/colour_encoder.h"
#include "fli/flc_writer.h"
#include "fli/pixel_encoders.h"
#include "fli/row_packing.h"
#include "platform/staging.h"

namespace {

constexpr uint32_t FRAME_HEADER_BYTES = 16;
constexpr uint32_t CHUNK_HEADER_BYTES = 6;
constexpr uint16_t FLI_MAGIC = 0xAF11;
constexpr uint16_t FRAME_MAGIC = 0xF1FA;
constexpr uint16_t FLI_DEPTH = 8;
constexpr uint16_t FLI_FINISHED = 3;
constexpr uint16_t CHUNK_COLOUR = 11;
constexpr uint16_t CHUNK_DELTA = 12;
constexpr uint16_t CHUNK_BYTE_RUN = 15;
constexpr uint16_t CHUNK_COPY = 16;
// An encoder that finds nothing to say returns its data start + 2: a chunk of
// a header and an empty 16-bit count, which is dropped.
constexpr uint32_t EMPTY_CHUNK_BYTES = CHUNK_HEADER_BYTES + 2;

// The frame headers and a whole colour chunk come before the pixel data.
constexpr uint32_t FRAME_OVERHEAD_BYTES = FRAME_HEADER_BYTES + CHUNK_HEADER_BYTES + COLOUR_FULL_BYTES + CHUNK_HEADER_BYTES;
// An encoder tests its limit after each row, and a row of delta takes at
// most three bytes a pixel and its count.
constexpr uint32_t largest_pixel_data(FrameSize size) {
  const uint32_t given_up = ENCODER_GIVE_UP_BYTES + 3 * uint32_t(size.width) + 3;
  const uint32_t copied = uint32_t(size.pixels());
  return given_up > copied ? given_up : copied;
}
static_assert(FRAME_OVERHEAD_BYTES + largest_pixel_data(FLI_FRAME) <= COMPRESSION_BUFFER_BYTES,
              "the largest frame must fit the compression buffer");

// Header field offsets.
constexpr int AT_FILE_SIZE = 0;
constexpr int AT_MAGIC = 4;
constexpr int AT_FRAMES = 6;
constexpr int AT_WIDTH = 8;
constexpr int AT_HEIGHT = 10;
constexpr int AT_DEPTH = 12;
constexpr int AT_FLAGS = 14;
constexpr int AT_SPEED = 16;


// Fills in a chunk header once its data has been written.
void finish_chunk(uint8_t* chunk, uint32_t size, uint16_t type) {
  put_u32(chunk, size);
  put_u16(chunk + 4, type);
}

}  // namespace

uint32_t compression_buffer_bytes(FrameSize size) {
  const uint32_t needed = FRAME_OVERHEAD_BYTES + largest_pixel_data(size);
  return needed > COMPRESSION_BUFFER_BYTES ? needed : COMPRESSION_BUFFER_BYTES;
}

namespace {

// The colour chunk's data from data on; data + 2 when nothing changed.
uint8_t* put_colour_data(uint8_t* data, const uint8_t* old_palette, const uint8_t* new_palette, int kind,
                         bool every_player) {
  if (kind == CHUNK_BYTE_RUN) return encode_colour_full(new_palette, data);
  if (!every_player) return encode_colour_delta(old_palette, new_palette, data);
  uint8_t* end = encode_colour_range(old_palette, new_palette, data);
  return end == data ? data + 2 : end;
}

// A pixel chunk's data and its type; end null: the pixels go as they are.
struct PixelData {
  uint8_t* end;
  uint16_t type;
};

PixelData plain_pixel_data(uint8_t* data, FrameSize size, const uint8_t* old_pixels, const uint8_t* new_pixels,
                           int kind) {
  if (kind == CHUNK_BYTE_RUN) return {encode_byte_run(new_pixels, data, size.width, size.height), CHUNK_BYTE_RUN};
  return {encode_delta(old_pixels, new_pixels, data, size.width, size.height), CHUNK_DELTA};
}

// The smallest of the delta (kind 12 only), the byte-run of the whole
// picture and the pixels as they are, every row packed for its fewest
// bytes: every player reads a byte-run chunk in any frame.
PixelData smallest_pixel_data(uint8_t* data, FrameSize size, const uint8_t* old_pixels, const uint8_t* new_pixels,
                              int kind) {
  uint32_t smallest = static_cast<uint32_t>(size.pixels());
  PixelData chosen{nullptr, CHUNK_COPY};
  if (kind == CHUNK_DELTA) {
    uint8_t* end = encode_delta(old_pixels, new_pixels, data, size.width, size.height, encode_packed_delta_line);
    if (end != nullptr) {
      chosen = {end, CHUNK_DELTA};
      smallest = static_cast<uint32_t>(end - data);
    }
  }
  if (uint8_t* end = put_byte_run_below(new_pixels, size.width, size.height, smallest, data))
    chosen = {end, CHUNK_BYTE_RUN};
  return chosen;
}

}  // namespace

uint32_t build_frame(uint8_t* buffer, FrameSize size, const uint8_t* old_pixels, const uint8_t* old_palette,
                     const uint8_t* new_pixels, const uint8_t* new_palette, int kind, bool every_player) {
  std::memset(buffer, 0, FRAME_HEADER_BYTES);
  uint16_t chunks = 0;
  uint8_t* chunk = buffer + FRAME_HEADER_BYTES;

  uint8_t* data = chunk + CHUNK_HEADER_BYTES;
  uint8_t* end = put_colour_data(data, old_palette, new_palette, kind, every_player);
  uint32_t chunk_size = static_cast<uint32_t>(end - chunk);
  if (chunk_size != EMPTY_CHUNK_BYTES) {
    finish_chunk(chunk, chunk_size, CHUNK_COLOUR);
    chunk += chunk_size;
    ++chunks;
  }

  data = chunk + CHUNK_HEADER_BYTES;
  const PixelData pixels = every_player ? smallest_pixel_data(data, size, old_pixels, new_pixels, kind)
                                        : plain_pixel_data(data, size, old_pixels, new_pixels, kind);
  end = pixels.end;
  if (end == nullptr) {
    // Too costly to compress: the pixels go as they are.
    std::memcpy(data, new_pixels, static_cast<size_t>(size.pixels()));
    chunk_size = CHUNK_HEADER_BYTES + static_cast<uint32_t>(size.pixels());
    finish_chunk(chunk, chunk_size, CHUNK_COPY);
    chunk += chunk_size;
    ++chunks;
  } else {
    chunk_size = static_cast<uint32_t>(end - chunk);
    if (chunk_size != EMPTY_CHUNK_BYTES) {
      finish_chunk(chunk, chunk_size, pixels.type);
      chunk += chunk_size;
      ++chunks;
    }
  }

  uint32_t frame_size = static_cast<uint32_t>(chunk - buffer);
  put_u32(buffer, frame_size);
  put_u16(buffer + 4, FRAME_MAGIC);
  put_u16(buffer + 6, chunks);
  return frame_size;
}

namespace {

// The largest frame of the format; the packers' workspace follows it in
// the buffer.
uint32_t largest_frame_bytes(AnimationFormat format, FrameSize size) {
  return format == AnimationFormat::flc ? flc_frame_buffer_bytes(size) : compression_buffer_bytes(size);
}

}  // namespace

uint32_t animation_buffer_bytes(AnimationFormat format, FrameSize size) {
  const uint32_t workspace = format == AnimationFormat::fli ? 0 : RowWorkspace::bytes_for(size.width, size.height);
  return largest_frame_bytes(format, size) + workspace;
}

uint32_t build_animation_frame(AnimationFormat format, uint8_t* buffer, FrameSize size, const uint8_t* old_pixels,
                               const uint8_t* old_palette, const uint8_t* new_pixels, const uint8_t* new_palette,
                               int kind) {
  if (format == AnimationFormat::fli)
    return build_frame(buffer, size, old_pixels, old_palette, new_pixels, new_palette, kind);
  RowWorkspace workspace(buffer + largest_frame_bytes(format, size), size.width, size.height);
  RowWorkspaceScope scope(&workspace);
  if (format == AnimationFormat::flc) {
    return flc_build_frame(buffer, size, old_pixels, reinterpret_cast<const Rgb8*>(old_palette), new_pixels,
                           reinterpret_cast<const Rgb8*>(new_palette), kind == CHUNK_BYTE_RUN);
  }
  return build_frame(buffer, size, old_pixels, old_palette, new_pixels, new_palette, kind, true);
}

uint32_t write_frame(FliWriter* fli, uint8_t* buffer, const uint8_t* old_pixels, const uint8_t* old_palette,
                     const uint8_t* new_pixels, const uint8_t* new_palette, int kind) {
  const uint32_t size =
      build_animation_frame(fli->format, buffer, fli->size, old_pixels, old_palette, new_pixels, new_palette, kind);
  return write_built_frame(fli, buffer, size);
}

uint32_t write_built_frame(FliWriter* fli, const uint8_t* buffer, uint32_t size) {
  if (file_transfer(fli->handle, const_cast<uint8_t*>(buffer), size, FILE_WRITE) < size) {
    // The header on disk is brought back to the frames written whole.
    fli_close(fli);
    report_truncated(fli->name.c_str());
    return 0;
  }
  const uint32_t offset = get_u32(fli->header + AT_FILE_SIZE);
  if (get_u16(fli->header + AT_FRAMES) == 1) fli->frame_two_offset = offset;
  put_u32(fli->header + AT_FILE_SIZE, offset + size);
  put_u16(fli->header + AT_FRAMES, get_u16(fli->header + AT_FRAMES) + 1);
  return size;
}

int fli_open(FliWriter* fli, const char* name, FrameSize size, int speed) {
  fli->name = name;
  fli->size = size;
  fli->frame_two_offset = 0;
  fli->handle = staging_create(name);
  if (fli->handle == 0) {
    report_cant_create(name);
    return 0;
  }
  fli->created = true;

  std::memset(fli->header, 0, FLI_HEADER_BYTES);
  put_u32(fli->header + AT_FILE_SIZE, FLI_HEADER_BYTES);
  if (fli->format == AnimationFormat::flc) {
    flc_start_header(fli->header, size, static_cast<uint32_t>(speed));
  } else {
    put_u16(fli->header + AT_MAGIC, FLI_MAGIC);
    put_u16(fli->header + AT_WIDTH, static_cast<uint32_t>(size.width));
    put_u16(fli->header + AT_HEIGHT, static_cast<uint32_t>(size.height));
    put_u16(fli->header + AT_DEPTH, FLI_DEPTH);
    put_u16(fli->header + AT_SPEED, static_cast<uint32_t>(speed));
  }
  if (file_transfer(fli->handle, fli->header, FLI_HEADER_BYTES, FILE_WRITE) < FLI_HEADER_BYTES) {
    report_truncated(name);
    file_close(fli->handle);
    fli->handle = 0;
    return 0;
  }
  return 1;
}

int fli_create(FliWriter* fli, uint8_t* buffer, const char* name, FrameSize size, const uint8_t* pixels,
               const uint8_t* palette, int speed) {
  return fli_open(fli, name, size, speed) &&
         write_frame(fli, buffer, nullptr, nullptr, pixels, palette, CHUNK_BYTE_RUN) != 0;
}

int fli_add_frame(FliWriter* fli, uint8_t* buffer, const uint8_t* old_pixels, const uint8_t* old_palette,
                  const uint8_t* new_pixels, const uint8_t* new_palette) {
  return write_frame(fli, buffer, old_pixels, old_palette, new_pixels, new_palette, CHUNK_DELTA) != 0;
}

int fli_finish(FliWriter* fli, uint8_t* buffer, const uint8_t* last_pixels, const uint8_t* last_palette,
               const uint8_t* first_pixels, const uint8_t* first_palette) {
  const uint32_t size = build_animation_frame(fli->format, buffer, fli->size, last_pixels, last_palette,
                                              first_pixels, first_palette, CHUNK_DELTA);
  return fli_finish_built(fli, buffer, size);
}

int fli_finish_built(FliWriter* fli, const uint8_t* buffer, uint32_t size) {
  if (write_built_frame(fli, buffer, size) == 0) return 0;
  // The ring frame only leads back to the start; players do not count it.
  if (fli->format == AnimationFormat::flc) flc_finish_header(fli->header, fli->frame_two_offset);
  put_u16(fli->header + AT_FLAGS, FLI_FINISHED);
  put_u16(fli->header + AT_FRAMES, get_u16(fli->header + AT_FRAMES) - 1);
  return fli_close(fli);
}

int fli_close(FliWriter* fli) {
  if (fli->handle == 0) return 1;
  int result = 1;
  if (file_seek(fli->handle, 0, 0) == -1) {
    result = 0;
  } else if (file_transfer(fli->handle, fli->header, FLI_HEADER_BYTES, FILE_WRITE) < FLI_HEADER_BYTES) {
    report_truncated(fli->name.c_str());
    result = 0;
  }
  file_close(fli->handle);
  fli->handle = 0;
  return result;
}
