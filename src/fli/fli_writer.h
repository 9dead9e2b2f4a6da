// The FLI animation file (magic 0xAF11, 256 colours, 6-bit palette) at the
// frame size it is created with: a 128-byte header kept in memory and
// rewritten at the end, then frames of a colour chunk and a pixel chunk
// built in the caller's buffer.
#pragma once
#include <cstdint>
#include <string>

#include "files/file_layer.h"
#include "stage/frame_size.h"

// The compression buffer of FLI_FRAME frames.
constexpr uint32_t COMPRESSION_BUFFER_BYTES = 65060;
// The buffer a frame of this size needs: COMPRESSION_BUFFER_BYTES for
// FLI_FRAME and anything smaller.
uint32_t compression_buffer_bytes(FrameSize size);

constexpr uint32_t FLI_HEADER_BYTES = 128;

// One animation being written. Made empty; fli_create opens it.
struct FliWriter {
  uint8_t header[FLI_HEADER_BYTES] = {};
  FileHandle handle = 0;
  std::string name;
  FrameSize size = FLI_FRAME;
  bool created = false;   // the file was created, whatever happened after
};

int fli_create(FliWriter* fli, uint8_t* buffer, const char* name, FrameSize size, const uint8_t* pixels,
               const uint8_t* palette, int speed);
int fli_add_frame(FliWriter* fli, uint8_t* buffer, const uint8_t* old_pixels, const uint8_t* old_palette,
                  const uint8_t* new_pixels, const uint8_t* new_palette);
int fli_finish(FliWriter* fli, uint8_t* buffer, const uint8_t* last_pixels, const uint8_t* last_palette,
               const uint8_t* first_pixels, const uint8_t* first_palette);
// Brings the header on disk up to the frames written whole and closes the
// file; 1 when nothing is open.
int fli_close(FliWriter* fli);

uint32_t build_frame(uint8_t* buffer, FrameSize size, const uint8_t* old_pixels, const uint8_t* old_palette,
                     const uint8_t* new_pixels, const uint8_t* new_palette, int kind);
uint32_t write_frame(FliWriter* fli, uint8_t* buffer, const uint8_t* old_pixels, const uint8_t* old_palette,
                     const uint8_t* new_pixels, const uint8_t* new_palette, int kind);
