// Writes true-colour Targa files for the tests: 16, 24 or 32 bits, raw or
// run-length, bottom-up or top-down, from a function giving each pixel.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct Colour8 {
  uint8_t red, green, blue;
  uint8_t alpha = 0x80;   // written by 32-bit pictures only (0x80: opaque, just)
};

struct TargaOptions {
  int bits = 24;          // 16, 24 or 32
  bool rle = false;
  bool top_down = false;
};

// pixel(x, y) with y counted from the top of the picture.
std::vector<uint8_t> make_targa(int width, int height, const TargaOptions& options,
                                const std::function<Colour8(int x, int y)>& pixel);
void write_targa(const std::string& path, int width, int height, const TargaOptions& options,
                 const std::function<Colour8(int x, int y)>& pixel);

uint64_t fnv1a64(const std::vector<uint8_t>& bytes);

}  // namespace test_support
