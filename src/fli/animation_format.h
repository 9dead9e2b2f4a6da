// The two animation formats as tables of operations, one a format, chosen
// once from the output's AnimationFormat: what a format writes into the
// file header, its colour chunk and its pixel chunks, and its limits. The
// frame is assembled from them in one place (fli_writer.cpp), which knows
// no format; each table lives beside its format's encoders (fli_format.cpp,
// flc_format.cpp).
#pragma once
#include <cstdint>

#include "fli/chunk_layout.h"
#include "stage/frame_size.h"

// fli_every_player: an FLI whose frames every player reads right (one
// colour packet a frame: OpenXcom takes each packet's skip as an absolute
// entry number), written for /Q and /G; fli keeps the plain run's bytes.
enum class AnimationFormat : uint8_t { fli, fli_every_player, flc };

// whole: the first frame, from its picture alone; change: every later
// frame and the ring frame, from the picture before.
enum class FrameForm : uint8_t { whole, change };

// A picture as the animation holds it: its palette-index pixels and its
// 768-byte palette in the format's own precision.
struct FramePicture {
  const uint8_t* pixels = nullptr;
  const uint8_t* palette = nullptr;
};

// One frame to build: the picture shown before it (not looked at for a
// whole frame) and the one it shows.
struct FrameStep {
  FramePicture before;
  FramePicture after;
  FrameForm form = FrameForm::change;
};

// A pixel chunk's data: where it ends and its type. An end at the data's
// start: nothing changed, no chunk; a null end: the pixels go as they are.
struct PixelData {
  uint8_t* end;
  ChunkType type;
};

struct AnimationFormatOps {
  // The header: the magic, then the format's own fields (the delay in its
  // unit and what else it holds), and what it adds once the file is done.
  uint16_t magic;
  void (*put_header_fields)(uint8_t* header, FrameSize size, uint32_t speed);
  void (*finish_header)(uint8_t* header, uint32_t frame_two_offset);
  // The colour chunk's data from data on; data itself when nothing changed.
  ChunkType colour_chunk;
  uint8_t* (*colour_data)(const FrameStep& step, uint8_t* data);
  // The pixel chunk's data from data on.
  PixelData (*pixel_data)(const FrameStep& step, FrameSize size, uint8_t* data);
  // The limits: the largest frame of a size, and whether the row packers'
  // workspace (row_packing.h) follows it in the frame's buffer.
  uint32_t (*largest_frame_bytes)(FrameSize size);
  bool packs_rows;
};

extern const AnimationFormatOps FLI_FORMAT;
extern const AnimationFormatOps FLI_EVERY_PLAYER_FORMAT;
extern const AnimationFormatOps FLC_FORMAT;

const AnimationFormatOps& animation_format_ops(AnimationFormat format);
