// The animation file, all fields little-endian:
//   header, 128 bytes: u32 file size, u16 magic, u16 frame count, u16 width,
//     u16 height, u16 depth 8, u16 flags (0 while being written, 3 when
//     finished), the delay at 16, then the format's own fields (FLI: 110
//     reserved bytes of 0; FLC: flc_writer.cpp);
//   frames back to back (the first, the deltas, the ring frame), each a
//     16-byte header (u32 frame size, u16 magic 0xF1FA, u16 chunk count, 8
//     bytes of 0) and its chunks: u32 chunk size (even, the 6-byte header
//     included), u16 type, data. The colour chunk, when the palette
//     changed, comes before the pixel chunk.
// The header stays in memory while the file is written and is rewritten at
// the start of the file at the end; every frame is built whole in the
// caller's buffer and written with one call.
#include "fli/fli_writer.h"

#include <cstring>
#include <string>

#include "files/file_layer.h"
#include "fli/chunk_layout.h"
#include "fli/row_packing.h"
#include "platform/staging.h"

const AnimationFormatOps& animation_format_ops(AnimationFormat format) {
  switch (format) {
    case AnimationFormat::fli_every_player:
      return FLI_EVERY_PLAYER_FORMAT;
    case AnimationFormat::flc:
      return FLC_FORMAT;
    case AnimationFormat::fli:
      break;
  }
  return FLI_FORMAT;
}

uint32_t animation_buffer_bytes(AnimationFormat format, FrameSize size) {
  const AnimationFormatOps& ops = animation_format_ops(format);
  const uint32_t workspace = ops.packs_rows ? RowWorkspace::bytes_for(size.width, size.height) : 0;
  return ops.largest_frame_bytes(size) + workspace;
}

namespace {

// The frame header, the colour chunk where the palette changed, and the
// pixel chunk where the pixels did (the format's pixel data says so).
uint32_t assemble_frame(const AnimationFormatOps& ops, uint8_t* buffer, FrameSize size, const FrameStep& step) {
  std::memset(buffer, 0, FRAME_HEADER_BYTES);
  uint16_t chunks = 0;
  uint8_t* chunk = buffer + FRAME_HEADER_BYTES;
  uint8_t* data = chunk + CHUNK_HEADER_BYTES;
  uint8_t* end = ops.colour_data(step, data);
  if (end != data) {
    chunk = close_chunk(chunk, end, ops.colour_chunk);
    ++chunks;
  }
  data = chunk + CHUNK_HEADER_BYTES;
  PixelData pixels = ops.pixel_data(step, size, data);
  if (pixels.end == nullptr) {
    // Too costly to compress: the pixels go as they are.
    const auto bytes = static_cast<size_t>(size.pixels());
    std::memcpy(data, step.after.pixels, bytes);
    pixels = {data + bytes, ChunkType::copy};
  }
  if (pixels.end != data) {
    chunk = close_chunk(chunk, pixels.end, pixels.type);
    ++chunks;
  }
  const auto frame_size = static_cast<uint32_t>(chunk - buffer);
  put_u32(buffer, frame_size);
  put_u16(buffer + 4, FRAME_MAGIC);
  put_u16(buffer + 6, chunks);
  return frame_size;
}

}  // namespace

uint32_t build_animation_frame(AnimationFormat format, uint8_t* buffer, FrameSize size, const FrameStep& step) {
  const AnimationFormatOps& ops = animation_format_ops(format);
  if (!ops.packs_rows) return assemble_frame(ops, buffer, size, step);
  RowWorkspace workspace(buffer + ops.largest_frame_bytes(size), size.width, size.height);
  RowWorkspaceScope scope(&workspace);
  return assemble_frame(ops, buffer, size, step);
}

uint32_t write_frame(FliWriter* fli, uint8_t* buffer, const FrameStep& step) {
  const uint32_t size = build_animation_frame(fli->format, buffer, fli->size, step);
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

  const AnimationFormatOps& ops = animation_format_ops(fli->format);
  std::memset(fli->header, 0, FLI_HEADER_BYTES);
  put_u32(fli->header + AT_FILE_SIZE, FLI_HEADER_BYTES);
  put_u16(fli->header + AT_MAGIC, ops.magic);
  put_u16(fli->header + AT_WIDTH, static_cast<uint32_t>(size.width));
  put_u16(fli->header + AT_HEIGHT, static_cast<uint32_t>(size.height));
  put_u16(fli->header + AT_DEPTH, ANIMATION_DEPTH);
  ops.put_header_fields(fli->header, size, static_cast<uint32_t>(speed));
  if (file_transfer(fli->handle, fli->header, FLI_HEADER_BYTES, FILE_WRITE) < FLI_HEADER_BYTES) {
    report_truncated(name);
    file_close(fli->handle);
    fli->handle = 0;
    return 0;
  }
  return 1;
}

int fli_create(FliWriter* fli, uint8_t* buffer, const char* name, FrameSize size, FramePicture first, int speed) {
  return fli_open(fli, name, size, speed) && write_frame(fli, buffer, {{}, first, FrameForm::whole}) != 0;
}

int fli_add_frame(FliWriter* fli, uint8_t* buffer, FramePicture before, FramePicture after) {
  return write_frame(fli, buffer, {before, after, FrameForm::change}) != 0;
}

int fli_finish(FliWriter* fli, uint8_t* buffer, FramePicture last, FramePicture first) {
  const uint32_t size = build_animation_frame(fli->format, buffer, fli->size, {last, first, FrameForm::change});
  return fli_finish_built(fli, buffer, size);
}

int fli_finish_built(FliWriter* fli, const uint8_t* buffer, uint32_t size) {
  if (write_built_frame(fli, buffer, size) == 0) return 0;
  animation_format_ops(fli->format).finish_header(fli->header, fli->frame_two_offset);
  put_u16(fli->header + AT_FLAGS, ANIMATION_FINISHED);
  // The ring frame only leads back to the start; players do not count it.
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
