/*
 * Builds a Targa file in memory from a function that gives each pixel's colour. make_targa writes
 * the header, asks for the pixels in file order and packs them into a buffer, which is appended as
 * it is or goes through encode_rle. write_targa stores the same bytes on disk.
 */
#include "support/targa_writer.h"

#include <algorithm>

#include "support/test_support.h"

namespace test_support {

namespace {

void put_pixel_bytes(std::vector<uint8_t>& out, const Colour8& c, int bits) {
  if (bits == 16) {
    // Five bits a channel, low byte first: red 255, green 128, blue 8 make 0x7E01, stored as 01
    // 7E. Alpha is dropped.
    uint16_t w = static_cast<uint16_t>(((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3));
    out.push_back(static_cast<uint8_t>(w & 0xFF));
    out.push_back(static_cast<uint8_t>(w >> 8));
    return;
  }
  out.push_back(c.blue);
  out.push_back(c.green);
  out.push_back(c.red);
  if (bits == 32) out.push_back(c.alpha);
}

// Packets of the whole picture as one stream, crossing line ends, as most
// writers do.
void encode_rle(std::vector<uint8_t>& out, const std::vector<uint8_t>& pixels, int bpp) {
  std::size_t count = pixels.size() / static_cast<std::size_t>(bpp);
  auto same = [&](std::size_t a, std::size_t b) {
    return std::equal(pixels.begin() + static_cast<long>(a * bpp), pixels.begin() + static_cast<long>((a + 1) * bpp),
                      pixels.begin() + static_cast<long>(b * bpp));
  };
  std::size_t i = 0;
  while (i < count) {
    // Seven bits hold the length less one, so a packet covers at most 128 pixels. A run of 5 is
    // written as 0x84 and one pixel.
    std::size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels.begin() + static_cast<long>(i * bpp), pixels.begin() + static_cast<long>((i + 1) * bpp));
      i += run;
      continue;
    }
    // A raw packet stops before a pixel that equals its successor, leaving it to start a run: A B
    // C C C becomes raw A B, then a run of three C.
    std::size_t raw = 1;
    while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(static_cast<uint8_t>(raw - 1));
    out.insert(out.end(), pixels.begin() + static_cast<long>(i * bpp), pixels.begin() + static_cast<long>((i + raw) * bpp));
    i += raw;
  }
}

}  // namespace

std::vector<uint8_t> make_targa(int width, int height, const TargaOptions& options,
                                const std::function<Colour8(int x, int y)>& pixel) {
  // The fields left at zero mean no ID text and no colour map, so the pixels follow the header
  // directly.
  std::vector<uint8_t> out(18, 0);
  out[2] = options.rle ? 10 : 2;
  out[12] = static_cast<uint8_t>(width & 0xFF);
  out[13] = static_cast<uint8_t>(width >> 8);
  out[14] = static_cast<uint8_t>(height & 0xFF);
  out[15] = static_cast<uint8_t>(height >> 8);
  out[16] = static_cast<uint8_t>(options.bits);
  out[17] = static_cast<uint8_t>((options.top_down ? 0x20 : 0) | (options.bits == 32 ? 8 : 0));
  std::vector<uint8_t> pixels;
  for (int line = 0; line < height; ++line) {
    // The callback counts y from the top, so a bottom-up picture of height 3 asks for rows 2, 1,
    // 0.
    int y = options.top_down ? line : height - 1 - line;
    for (int x = 0; x < width; ++x) put_pixel_bytes(pixels, pixel(x, y), options.bits);
  }
  if (options.rle) {
    encode_rle(out, pixels, options.bits / 8);
  } else {
    out.insert(out.end(), pixels.begin(), pixels.end());
  }
  return out;
}

void write_targa(const std::string& path, int width, int height, const TargaOptions& options,
                 const std::function<Colour8(int x, int y)>& pixel) {
  write_file(path, make_targa(width, height, options, pixel));
}

uint64_t fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    // FNV-1a mixes in the byte before multiplying; the product wraps modulo 2^64.
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace test_support
