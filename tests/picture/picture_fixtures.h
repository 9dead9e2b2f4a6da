// Helpers of the picture tests: Targa files built byte by byte, the
// reader's output gathered whole, Pillow as the independent reference, and
// a check that nothing stays allocated in the arena.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace picture_test {

// Targa header fields, the ones a test varies.
struct TargaLayout {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 24;
  uint8_t type = 2;
  uint8_t descriptor = 0;       // 0x20: top line first
  uint8_t id_length = 0;
  uint8_t colour_map_type = 0;
  uint16_t colour_map_length = 0;
  uint8_t map_entry_size = 0;
  int16_t x_origin = 0;
  int16_t y_origin = 0;
};

std::vector<uint8_t> targa_header(const TargaLayout& layout);
// Header, ID field and colour map (filled with junk), then the pixel data.
std::vector<uint8_t> targa_file(const TargaLayout& layout, const std::vector<uint8_t>& pixel_data);

// Run-length packets over the whole pixel stream, ignoring line ends (runs
// and raw stretches of up to 128 pixels freely cross them).
std::vector<uint8_t> rle_encode(const std::vector<uint8_t>& pixels, int bytes_per_pixel);

// The picture as the reader delivers it, rows top first.
struct Decoded {
  int ok = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;       // 3 bytes a pixel, components 0..63
  std::vector<uint8_t> preview;   // the grey preview raster, row by row
  int16_t x = 0;
  int16_t y = 0;
  std::string output;             // what the load and the reads printed
};

// load_picture, then a rewind and every line once more.
Decoded decode_with_reader(const std::string& path);

// Pillow's reading of a file: width, height and 8-bit RGB, rows top first.
struct PilImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
PilImage pil_decode(const std::string& path);
std::string tga_tool();   // path of the Pillow helper script

// Runs f with standard output captured.
template <class F>
std::string captured(F&& f) {
  auto thunk = [](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); };
  return test_support::capture_stdout(thunk, &f);
}

// Paragraphs free in the arena: equal before and after means nothing leaked.
uint64_t arena_free_paragraphs();

std::string sample(const std::string& name);   // a file of tests/data/tga-samples

}  // namespace picture_test
