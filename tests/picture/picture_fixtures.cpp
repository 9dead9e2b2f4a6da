/*
 * Builds Targa files in memory for the picture tests and decodes files in two independent ways,
 * with the program's own reader and with Pillow, so that the results can be compared. A layout
 * becomes a header, then a whole file around pixel data that the caller supplies raw or run-length
 * encoded. The reader's lines are stored from the top row down whatever the order in the file.
 * Decoding with the reader needs an initialised arena, whose free total can be taken before and
 * after to find blocks that were not returned.
 */
#include "picture_fixtures.h"

#include <cstdio>
#include <stdexcept>

#include "memory/arena.h"
#include "picture/picture_reader.h"

namespace picture_test {

// Gives the 18 header bytes, with 16-bit fields low byte first. The conversion to uint16_t stores
// a negative origin in two's complement, so -1 becomes FF FF.
std::vector<uint8_t> targa_header(const TargaLayout& s) {
  auto lo = [](unsigned v) { return static_cast<uint8_t>(v & 0xFF); };
  auto hi = [](unsigned v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
  const auto x = static_cast<uint16_t>(s.x_origin);
  const auto y = static_cast<uint16_t>(s.y_origin);
  return {s.id_length, s.colour_map_type, s.type, 0, 0, lo(s.colour_map_length), hi(s.colour_map_length),
          s.map_entry_size, lo(x), hi(x), lo(y), hi(y), lo(s.width), hi(s.width), lo(s.height), hi(s.height),
          s.depth, s.descriptor};
}

std::vector<uint8_t> targa_file(const TargaLayout& layout, const std::vector<uint8_t>& pixel_data) {
  std::vector<uint8_t> file = targa_header(layout);
  // The filler is A5, A4, A7 and so on, so a reader that fails to skip the identification field
  // would take visibly wrong bytes for pixels.
  for (int i = 0; i < layout.id_length; ++i) file.push_back(static_cast<uint8_t>(0xA5 ^ i));
  if (layout.colour_map_type) {
    // Entry sizes are rounded up to whole bytes: 15 bits take 2, so 256 such entries fill 512
    // bytes.
    const size_t map_bytes = static_cast<size_t>((layout.map_entry_size + 7) / 8) * layout.colour_map_length;
    for (size_t i = 0; i < map_bytes; ++i) file.push_back(static_cast<uint8_t>(i * 7));
  }
  file.insert(file.end(), pixel_data.begin(), pixel_data.end());
  return file;
}

// Packets hold 1 to 128 pixels and may run across line ends, since the width is not known here.
// With one byte per pixel, A A A B C becomes 82 A 01 B C. Bytes after the last whole pixel are
// dropped.
std::vector<uint8_t> rle_encode(const std::vector<uint8_t>& pixels, int bpp) {
  const size_t count = pixels.size() / static_cast<size_t>(bpp);
  auto same = [&](size_t a, size_t b) {
    for (int k = 0; k < bpp; ++k)
      if (pixels[a * bpp + k] != pixels[b * bpp + k]) return false;
    return true;
  };
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels.begin() + static_cast<long>(i * bpp),
                 pixels.begin() + static_cast<long>((i + 1) * bpp));
      i += run;
      continue;
    }
    // A raw packet stops before two equal neighbours, so that the next round can encode them as a
    // run: A B B gives 00 A, then 81 B.
    size_t raw = 1;
    while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(static_cast<uint8_t>(raw - 1));
    out.insert(out.end(), pixels.begin() + static_cast<long>(i * bpp),
               pixels.begin() + static_cast<long>((i + raw) * bpp));
    i += raw;
  }
  return out;
}

// Loads the picture, copies its preview, then rereads each line. A failure sets ok to 0 but keeps
// what was gathered so far, and rows not reached stay zero.
Decoded decode_with_reader(const std::string& path) {
  Decoded d;
  PictureReader reader;
  d.output = captured([&] {
    d.ok = load_picture(&reader, path.c_str(), kind_targa, StageHooks{});
    if (!d.ok) return;
    const Raster& preview = *picture_preview(reader);
    d.width = picture_width(reader);
    d.height = picture_height(reader);
    d.x = preview.x;
    d.y = preview.y;
    // The pixels are copied because the reader is local and ends with this function.
    d.preview.assign(preview.pixels, preview.pixels + static_cast<size_t>(d.width) * static_cast<size_t>(d.height));
    d.rgb.assign(static_cast<size_t>(d.width) * static_cast<size_t>(d.height) * 3, 0);
    if (!rewind_picture(&reader)) {
      d.ok = 0;
      return;
    }
    for (int i = 0; i < d.height; ++i) {
      if (!read_picture_line(&reader)) {
        d.ok = 0;
        return;
      }
      const int row = picture_bottom_up(reader) ? d.height - 1 - i : i;
      for (int x = 0; x < d.width; ++x)
        for (int c = 0; c < 3; ++c)
          d.rgb[(static_cast<size_t>(row) * d.width + x) * 3 + c] = picture_component_line(reader, c)[x];
    }
  });
  return d;
}

std::string tga_tool() { return std::string(ZORVEX_SOURCE_DIR) + "/tests/picture/tga_tool.py"; }

// The tool writes a text line with width and height, followed by the RGB bytes. The temporary file
// is removed before parsing, so malformed output does not leave it behind.
PilImage pil_decode(const std::string& path) {
  const std::string out = path + ".pil";
  auto run = test_support::run_program({ZORVEX_PYTHON, tga_tool(), "decode", path, out});
  if (run.status != 0) throw std::runtime_error("Pillow could not decode " + path + ": " + run.err);
  std::vector<uint8_t> bytes = test_support::read_file(out);
  std::remove(out.c_str());
  PilImage image;
  size_t newline = 0;
  while (newline < bytes.size() && bytes[newline] != '\n') ++newline;
  std::string dims(bytes.begin(), bytes.begin() + static_cast<long>(newline));
  if (std::sscanf(dims.c_str(), "%d %d", &image.width, &image.height) != 2)
    throw std::runtime_error("bad Pillow output for " + path);
  image.rgb.assign(bytes.begin() + static_cast<long>(newline + 1), bytes.end());
  return image;
}

// Summing the spans makes the result independent of how the free space is split up.
uint64_t arena_free_paragraphs() {
  ArenaSpan spans[256];
  const size_t n = arena_free_spans(spans, 256);
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) total += spans[i].paragraphs;
  return total;
}

std::string sample(const std::string& name) {
  return std::string(ZORVEX_SOURCE_DIR) + "/tests/data/tga-samples/" + name;
}

}  // namespace picture_test
