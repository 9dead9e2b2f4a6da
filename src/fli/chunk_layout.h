// What FLI and FLC lay out alike, written once for both formats' tables
// and encoders: the 128-byte file header's common fields, the 16-byte frame
// header, the 6-byte chunk header (u32 size, even, the header included;
// u16 type), the chunk types by name, and the small rules every block of
// chunk data follows (an even length, sizes as signed bytes).
#pragma once
#include <cstdint>
#include <cstring>

#include "fli/little_endian.h"

constexpr uint32_t FRAME_HEADER_BYTES = 16;
constexpr uint32_t CHUNK_HEADER_BYTES = 6;
constexpr uint16_t FRAME_MAGIC = 0xF1FA;
constexpr uint16_t ANIMATION_DEPTH = 8;
// The header's flags once the file is finished: 0 while it is written, so
// that a player can tell a file cut short.
constexpr uint16_t ANIMATION_FINISHED = 3;

// Offsets of the header fields both formats hold in the same place.
constexpr int AT_FILE_SIZE = 0;
constexpr int AT_MAGIC = 4;
constexpr int AT_FRAMES = 6;
constexpr int AT_WIDTH = 8;
constexpr int AT_HEIGHT = 10;
constexpr int AT_DEPTH = 12;
constexpr int AT_FLAGS = 14;
constexpr int AT_SPEED = 16;   // u16 in 1/70 s for FLI, u32 in milliseconds for FLC

enum class ChunkType : uint16_t {
  colour_256 = 4,    // FLC's palette, 8 bits a component
  word_delta = 7,    // FLC's delta, two pixels a word
  colour_64 = 11,    // FLI's palette, 6 bits a component
  delta = 12,        // FLI's line-compressed delta
  byte_run = 15,     // the whole picture as byte runs, in either format
  copy = 16,         // the pixels as they are
};

// The chunk whose data runs from chunk + CHUNK_HEADER_BYTES to end, its
// header filled in; returns the end, where the next chunk starts.
inline uint8_t* close_chunk(uint8_t* chunk, uint8_t* end, ChunkType type) {
  put_u32(chunk, static_cast<uint32_t>(end - chunk));
  put_u16(chunk + 4, static_cast<uint16_t>(type));
  return end;
}

// Every block of chunk data gets one pad byte (0) when its length is odd.
inline uint8_t* pad_even(const uint8_t* start, uint8_t* end) {
  if ((end - start) & 1) *end++ = 0;
  return end;
}

inline bool rows_equal(const uint8_t* a, const uint8_t* b, int width) {
  return std::memcmp(a, b, static_cast<size_t>(width)) == 0;
}

// A packet's size as the signed byte the formats store it in.
inline uint8_t signed_size(int n) { return static_cast<uint8_t>(static_cast<int8_t>(n)); }
