// The animation file, one writer for its two formats: FLI (magic 0xAF11,
// 6-bit palette, delay in 1/70 s) and FLC (magic 0xAF12, any even size,
// 8-bit palette, delay in milliseconds, flc_writer.h). Either way a
// 128-byte header kept in memory and rewritten at the end, then frames of a
// colour chunk and a pixel chunk built in the caller's buffer, each format
// through its table of operations (animation_format.h). Palettes are 768
// bytes in the format's own precision.
#pragma once
#include <cstdint>
#include <string>

#include "files/file_layer.h"
#include "fli/animation_format.h"
#include "stage/frame_size.h"

// The compression buffer of FLI_FRAME frames.
constexpr uint32_t COMPRESSION_BUFFER_BYTES = 65060;
// The buffer an FLI frame of this size needs: COMPRESSION_BUFFER_BYTES for
// FLI_FRAME and anything smaller.
uint32_t compression_buffer_bytes(FrameSize size);

constexpr uint32_t FLI_HEADER_BYTES = 128;

// The buffer the largest frame of this format and size needs, and the row
// packers' workspace behind it (row_packing.h).
uint32_t animation_buffer_bytes(AnimationFormat format, FrameSize size);

// One animation being written. Made empty; fli_create opens it.
struct FliWriter {
  uint8_t header[FLI_HEADER_BYTES] = {};
  FileHandle handle = 0;
  std::string name;
  FrameSize size = FLI_FRAME;
  AnimationFormat format = AnimationFormat::fli;   // set before fli_create
  uint32_t frame_two_offset = 0;   // where the second frame starts; 0 before it
  bool created = false;   // the file was created, whatever happened after
};

// The file created with its header alone: the first frame follows with
// write_built_frame. speed: the header's delay in the format's unit.
int fli_open(FliWriter* fli, const char* name, FrameSize size, int speed);
// fli_open and the first frame built from its picture.
int fli_create(FliWriter* fli, uint8_t* buffer, const char* name, FrameSize size, FramePicture first, int speed);
int fli_add_frame(FliWriter* fli, uint8_t* buffer, FramePicture before, FramePicture after);
// The ring frame from the last picture back to the first, and the file finished.
int fli_finish(FliWriter* fli, uint8_t* buffer, FramePicture last, FramePicture first);
// Brings the header on disk up to the frames written whole and closes the
// file; 1 when nothing is open.
int fli_close(FliWriter* fli);

// A frame of the format built into buffer, for write_built_frame: frames
// may be built anywhere, in any order, and written in order. Returns its size.
uint32_t build_animation_frame(AnimationFormat format, uint8_t* buffer, FrameSize size, const FrameStep& step);
// The frame built in buffer appended; 0 on failure (reported, the file closed).
uint32_t write_built_frame(FliWriter* fli, const uint8_t* buffer, uint32_t size);
// The ring frame built in buffer appended and the file finished.
int fli_finish_built(FliWriter* fli, const uint8_t* buffer, uint32_t size);
// build_animation_frame and write_built_frame.
uint32_t write_frame(FliWriter* fli, uint8_t* buffer, const FrameStep& step);
