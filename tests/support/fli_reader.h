// A strict reader of animation files for the tests: it decodes every frame
// of a file (colour chunks 11, pixel chunks 12, 15 and 16) into whole
// pictures and palettes and refuses anything that is out of bounds or does
// not add up, so that a writer fault shows as a clear error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct FliChunk {
  uint32_t offset = 0;  // in the file
  uint32_t size = 0;
  uint16_t type = 0;
};

struct FliFrame {
  uint32_t offset = 0;  // in the file
  uint32_t size = 0;
  std::vector<FliChunk> chunks;
  std::vector<uint8_t> pixels;   // 320 x 200 palette indexes after this frame
  std::vector<uint8_t> palette;  // 768 bytes of 6-bit components after this frame
};

struct FliFile {
  uint32_t file_size = 0;
  uint16_t magic = 0;
  uint16_t frame_count = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t depth = 0;
  uint16_t flags = 0;
  uint16_t speed = 0;
  std::vector<FliFrame> frames;  // every frame up to the header's file size
};

// An FLC file as our writer must make it (magic 0xAF12, any size, 8-bit
// palette), checked against the rules players need: chunk types 4, 7 and
// 15 only, byte-run in the first frame and a word delta or a byte-run in
// every later one, one colour packet, at most 127 packets a row, no
// zero-length packet, no prefix chunk, every header field. frames[i].palette holds 8-bit components.
struct FlcFile {
  uint32_t file_size = 0;
  uint16_t frame_count = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t flags = 0;
  uint32_t speed = 0;          // milliseconds
  uint32_t frame_one = 0;      // oframe1
  uint32_t frame_two = 0;      // oframe2
  std::vector<FliFrame> frames;
};

// Each returns an empty string on success, otherwise what was wrong.
std::string read_flc(const std::vector<uint8_t>& bytes, FlcFile& out);
std::string read_flc_file(const std::string& path, FlcFile& out);
// The most packets an FLC row may hold: one player reads a row's packet
// count through a signed byte.
constexpr int FLC_ROW_PACKETS = 127;
// Word-delta data (chunk type 7) and 8-bit colour data (type 4) applied.
std::string apply_word_delta(const uint8_t* data, size_t size, uint8_t* pixels, int width, int height);
std::string apply_colour_256(const uint8_t* data, size_t size, uint8_t* palette, bool whole);

std::string read_fli(const std::vector<uint8_t>& bytes, FliFile& out);
std::string read_fli_file(const std::string& path, FliFile& out);

// Chunk data (without the 6-byte chunk header, pad byte allowed) applied to
// a picture of width x height or a 768-byte palette.
// max_packets: the most a row's packet count may say.
std::string apply_byte_run(const uint8_t* data, size_t size, uint8_t* pixels, int width, int height,
                           int max_packets = 255);
std::string apply_delta(const uint8_t* data, size_t size, uint8_t* pixels, int width, int height);
std::string apply_colour(const uint8_t* data, size_t size, uint8_t* palette);

}  // namespace test_support
