/*
 * Packs raw samples into a PNG file held in memory and finds chunks in such a file again. make_png
 * has png_scanlines lay the samples out as unfiltered rows, compresses those with zlib and wraps
 * the result in chunks. The samples stay 16-bit and in picture order until put_scanline packs
 * them, so plain and interlaced output read the same array. The sample count is checked, but depth
 * and colour type go into the header as given.
 */
#include "support/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace test_support {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Adam7: each pass takes the pixels at (start + k * step) in both directions.
constexpr uint32_t PASS_X0[7] = {0, 4, 0, 2, 0, 1, 0};
// The four tables share one index: entry 2 starts at (0, 4) and steps 4 across and 8 down, so an 8
// x 8 picture gives it (0, 4) and (4, 4).
constexpr uint32_t PASS_Y0[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint32_t PASS_DX[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t PASS_DY[7] = {8, 8, 8, 4, 4, 2, 2};

// One scanline of the given pixels, packed, behind its filter byte 0.
void put_scanline(std::vector<uint8_t>& out, const PngLayout& layout, const std::vector<uint16_t>& samples,
                  uint32_t y, uint32_t x0, uint32_t dx) {
  const int channels = png_channels(layout.colour_type);
  out.push_back(0);
  uint32_t bits = 0;
  int filled = 0;
  for (uint32_t x = x0; x < layout.width; x += dx) {
    for (int c = 0; c < channels; ++c) {
      // Both coordinates are those of the full picture, even in an interlaced pass.
      const uint16_t v = samples[(static_cast<size_t>(y) * layout.width + x) * channels + c];
      if (layout.depth == 16) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
      } else if (layout.depth == 8) {
        out.push_back(static_cast<uint8_t>(v));
      } else {
        // Earlier samples end up in the higher bits: at depth 2, the samples 1, 2, 3, 0 make 0x6C.
        // Nothing masks v, so it must be below 2^depth.
        bits = (bits << layout.depth) | v;
        filled += layout.depth;
        if (filled == 8) {
          out.push_back(static_cast<uint8_t>(bits));
          bits = 0;
          filled = 0;
        }
      }
    }
  }
  // Each row starts on a byte boundary, so a partial byte is padded with zeros on the right: 1-bit
  // samples 1, 0, 1 give 0xA0.
  if (filled > 0) out.push_back(static_cast<uint8_t>(bits << (8 - filled)));
}

}  // namespace

int png_channels(uint8_t colour_type) {
  switch (colour_type) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

std::vector<uint8_t> png_chunk(const std::string& type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + 12);
  put32(out, static_cast<uint32_t>(data.size()));
  for (char c : type) out.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : data) out.push_back(b);
  // The CRC covers type and data but not the length field. The type must have four characters.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  // zlib takes a null buffer (an empty vector's) as a request for the
  // initial value and returns 0, which would be IEND's CRC.
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put32(out, static_cast<uint32_t>(crc));
  return out;
}

std::vector<uint8_t> png_scanlines(const PngLayout& layout, const std::vector<uint16_t>& samples) {
  const size_t wanted = static_cast<size_t>(layout.width) * layout.height * png_channels(layout.colour_type);
  if (samples.size() != wanted) throw std::invalid_argument("make_png: wrong number of samples");
  std::vector<uint8_t> out;
  if (!layout.interlace) {
    for (uint32_t y = 0; y < layout.height; ++y) put_scanline(out, layout, samples, y, 0, 1);
    return out;
  }
  for (int pass = 0; pass < 7; ++pass) {
    // A pass without a pixel has no scanlines at all.
    if (PASS_X0[pass] >= layout.width) continue;
    // A pass that starts below the last row runs zero times here. One that starts right of the
    // last column needs the check above, or it would emit bare filter bytes.
    for (uint32_t y = PASS_Y0[pass]; y < layout.height; y += PASS_DY[pass])
      put_scanline(out, layout, samples, y, PASS_X0[pass], PASS_DX[pass]);
  }
  return out;
}

std::vector<uint8_t> make_png(const PngLayout& layout, const std::vector<uint16_t>& samples,
                              const std::vector<std::vector<uint8_t>>& chunks, size_t idat_piece) {
  const std::vector<uint8_t> raw = png_scanlines(layout, samples);
  // This is the worst case; compress2 replaces it with the real length, to which the buffer is
  // then cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK)
    throw std::runtime_error("make_png: zlib failed");
  packed.resize(packed_size);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, layout.width);
  put32(header, layout.height);
  header.insert(header.end(), {layout.depth, layout.colour_type, 0, 0, layout.interlace});
  auto append = [&](const std::vector<uint8_t>& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); };
  append(png_chunk("IHDR", header));
  for (const auto& chunk : chunks) append(chunk);
  // The piece size must not be zero, or the loop would not advance. Ten bytes in pieces of 4
  // become chunks of 4, 4 and 2.
  for (size_t at = 0; at < packed.size(); at += idat_piece) {
    const size_t end = std::min(packed.size(), at + idat_piece);
    append(png_chunk("IDAT", std::vector<uint8_t>(packed.begin() + static_cast<long>(at),
                                                  packed.begin() + static_cast<long>(end))));
  }
  append(png_chunk("IEND", {}));
  return file;
}

size_t png_chunk_offset(const std::vector<uint8_t>& file, const std::string& type) {
  size_t at = PNG_SIGNATURE_LENGTH;
  while (at + 8 <= file.size()) {
    const uint32_t length = (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) |
                            (uint32_t{file[at + 2]} << 8) | file[at + 3];
    if (std::equal(type.begin(), type.end(), file.begin() + static_cast<long>(at + 4))) return at;
    // The 12 bytes are the length, type and CRC fields, which the stored length leaves out.
    at += 12 + size_t{length};
  }
  return 0;
}

}  // namespace test_support
