// Writes PNG files byte by byte for the tests: any colour type and bit
// depth, Adam7 interlaced or not, with chosen chunks before the image data,
// so that a test can also make the files no encoder would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct PngLayout {
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t depth = 8;
  uint8_t colour_type = 2;   // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  uint8_t interlace = 0;     // 1: Adam7
};

int png_channels(uint8_t colour_type);

// One chunk: length, type, data, CRC.
std::vector<uint8_t> png_chunk(const std::string& type, const std::vector<uint8_t>& data);

// The whole file: signature, IHDR, `chunks` (ready-made, e.g. PLTE, tRNS),
// the image data in IDAT chunks of at most `idat_piece` bytes, IEND. The
// samples are width x height x channels values, row by row, each below
// 2^depth (palette indices for colour type 3).
std::vector<uint8_t> make_png(const PngLayout& layout, const std::vector<uint16_t>& samples,
                              const std::vector<std::vector<uint8_t>>& chunks = {},
                              size_t idat_piece = 1 << 20);

// The filtered scanlines (filter type 0) of the samples, interlaced when the
// layout says so, before compression.
std::vector<uint8_t> png_scanlines(const PngLayout& layout, const std::vector<uint16_t>& samples);

constexpr size_t PNG_SIGNATURE_LENGTH = 8;
// Offset of the length field of the first chunk of this type, or 0.
size_t png_chunk_offset(const std::vector<uint8_t>& file, const std::string& type);

}  // namespace test_support
