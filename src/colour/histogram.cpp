// The frame's colour histogram: which of the 2^18 colours occur, as one bit
// each in a 32 KB cube (presence only, no counts), read from the three
// component files a line at a time; then the list of those colours in cube
// order (red slowest, blue fastest) for the palette selection. Transparent
// pixels (/T) are no colour of the frame; with one palette for the whole
// animation (/G) the cubes of all frames are united in one.
#include "colour/palette_select.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "colour/colour_internal.h"
#include "driver/driver.h"
#include "files/buffered_file.h"
#include "files/file_layer.h"
#include "memory/arena.h"
#include "memory/blocks.h"
#include "picture/component_files.h"

namespace {

// Reads one line of each component into its part of the buffer; names the
// component that falls short.
int read_component_lines(uint8_t* line, int16_t width, int components) {
  for (int c = 0; c < components; ++c) {
    if (buffered_read(&component_streams[c], line + c * width, width) < width) {
      report_truncated(component_names[c]);
      return 0;
    }
  }
  return 1;
}

// `line` holds a line of every component read, the alpha one included
// when with_alpha is set.
int fill_cube(uint8_t* cube, uint8_t* line, int16_t width, int16_t height, bool with_alpha = false) {
  const uint8_t* red = line;
  const uint8_t* green = line + width;
  const uint8_t* blue = line + 2 * width;
  const uint8_t* alpha = line + 3 * width;
  const int components = with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  for (int y = 0; y < height; ++y) {
    if (y % 10 == 0) {
      show_histogram_line(y, height);
      if (cancel_check()) return 0;
    }
    if (!read_component_lines(line, width, components)) return 0;
    if (with_alpha) {
      for (int x = 0; x < width; ++x)
        if (alpha[x] >= ALPHA_OPAQUE_FROM) cube_set(cube, Rgb{red[x], green[x], blue[x]});
    } else {
      for (int x = 0; x < width; ++x) cube_set(cube, Rgb{red[x], green[x], blue[x]});
    }
  }
  return 1;
}

// The search fills only the free entries: it runs with as many slots as
// there are, and its colours go to them in ascending order. Reserved
// entries are black; free entries left over (a frame of fewer colours than
// free entries) keep what they held, as every entry does that a frame
// without reserved entries leaves unwritten.
int select_free_entries(const Rgb* list, int32_t count, Rgb* palette, const PaletteRules& rules) {
  uint8_t index[PALETTE_ENTRIES];
  const int slots = free_entries(rules, index);
  Palette chosen{};
  if (!select_palette(list, count, chosen, int16_t(slots))) return 0;
  const int32_t filled = std::min<int32_t>(count, slots);
  for (int32_t k = 0; k < filled; ++k) palette[index[k]] = chosen[k];
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    if (rules.reserved[i]) palette[i] = Rgb{0, 0, 0};
  return 1;
}

}  // namespace

int32_t count_colours(const uint8_t* cube) {
  // Eight bytes at a time; the bit-sum stays in plain arithmetic so that no
  // processor instruction (or library call standing in for it) is needed.
  int32_t count = 0;
  for (uint32_t i = 0; i < COLOUR_CUBE_BYTES; i += 8) {
    uint64_t w;
    std::memcpy(&w, cube + i, 8);
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    count += int32_t((w * 0x0101010101010101ull) >> 56);
  }
  return count;
}

void list_colours(const uint8_t* cube, Rgb* list) {
  // The 64 blues of a red and green are eight consecutive bytes, blue 0 in
  // the top bit of the first: read as one big-endian word, blue b is the
  // b-th bit from the top, and the present ones come out in order by
  // counting leading zeros.
  const uint8_t* bytes = cube;
  for (int red = 0; red < 64; ++red)
    for (int green = 0; green < 64; ++green, bytes += 8) {
      uint64_t row = 0;
      for (int i = 0; i < 8; ++i) row = row << 8 | bytes[i];
      while (row != 0) {
        const int blue = std::countl_zero(row);
        *list++ = Rgb{uint8_t(red), uint8_t(green), uint8_t(blue)};
        row ^= (uint64_t(1) << 63) >> blue;
      }
    }
}

int choose_palette(Rgb* palette, const uint8_t* cube, const PaletteRules* rules) {
  int32_t count = count_colours(cube);
  show_colour_count(count);
  auto* list = static_cast<Rgb*>(Lbegmem(uint32_t(count) * 3));
  if (!list) return 0;
  list_colours(cube, list);
  int result = rules && any_reserved(*rules) ? select_free_entries(list, count, palette, *rules)
                                             : select_palette(list, count, palette, PALETTE_ENTRIES);
  arena_free(list);
  return result;
}

int make_histogram(int16_t width, int16_t height, Rgb* palette, const PaletteRules* rules, bool with_alpha) {
  const int components = with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  auto* line = static_cast<uint8_t*>(begmem(uint16_t(components * width)));
  if (!line) return 0;
  auto* cube = static_cast<uint8_t*>(arena_alloc(COLOUR_CUBE_BYTES));
  if (!cube) {
    arena_free(line);
    return 0;
  }
  zero_bytes(cube, COLOUR_CUBE_BYTES);
  if (!open_component_files(components)) {
    arena_free(cube);
    arena_free(line);
    return 0;
  }
  show_histogram_start();
  int result = fill_cube(cube, line, width, height, with_alpha) && choose_palette(palette, cube, rules);
  close_component_files();
  arena_free(cube);
  arena_free(line);
  return result;
}

uint8_t* colour_union_create() {
  auto* cube = static_cast<uint8_t*>(Lbegmem(COLOUR_CUBE_BYTES));
  if (cube) zero_bytes(cube, COLOUR_CUBE_BYTES);
  return cube;
}

int colour_union_add(uint8_t* cube, int16_t width, int16_t height, bool with_alpha) {
  const int components = with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  auto* line = static_cast<uint8_t*>(begmem(uint16_t(components * width)));
  if (!line) return 0;
  if (!open_component_files(components)) {
    arena_free(line);
    return 0;
  }
  show_histogram_start();
  int result = fill_cube(cube, line, width, height, with_alpha);
  close_component_files();
  arena_free(line);
  return result;
}

int colour_union_choose(const uint8_t* cube, Rgb* palette, const PaletteRules* rules) {
  return choose_palette(palette, cube, rules);
}

void colour_union_free(uint8_t* cube) { arena_free_if_set(cube); }
