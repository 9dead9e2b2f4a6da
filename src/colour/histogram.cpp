// The frame's colour histogram: which of the 2^18 colours occur, as one bit
// each in a 32 KB cube (presence only, no counts), read from the three
// component files a line at a time; then the list of those colours in cube
// order (red slowest, blue fastest) for the palette selection.
#include "colour/palette_select.h"

#include <cstring>

#include "colour/colour_internal.h"
#include "memory/arena.h"
#include "memory/blocks.h"

namespace {

int fill_cube(ComponentFiles* files, uint8_t* cube, uint8_t* line, int16_t width, int16_t height,
              const StageHooks& hooks) {
  const uint8_t* red = line;
  const uint8_t* green = line + width;
  const uint8_t* blue = line + 2 * width;
  for (int y = 0; y < height; ++y) {
    if (y % 10 == 0) {
      show_histogram_line(hooks, y, height);
      if (hooks.progress.stopped()) return 0;
    }
    if (!read_component_lines(files, line, width)) return 0;
    for (int x = 0; x < width; ++x) cube_set(cube, Rgb{red[x], green[x], blue[x]});
  }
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
  const uint8_t* byte = cube;
  for (int red = 0; red < 64; ++red)
    for (int green = 0; green < 64; ++green)
      for (int blue = 0; blue < 64; blue += 8, ++byte) {
        if (*byte == 0) continue;   // eight absent colours at once
        for (int bit = 0; bit < 8; ++bit)
          if (*byte & (0x80 >> bit)) *list++ = Rgb{uint8_t(red), uint8_t(green), uint8_t(blue + bit)};
      }
}

int choose_palette(PaletteChoice* choice, const uint8_t* cube, const ColourForms& forms, const StageHooks& hooks) {
  int32_t count = count_colours(cube);
  show_colour_count(hooks, count);
  auto* list = static_cast<Rgb*>(Lbegmem(uint32_t(count) * 3));
  if (!list) return 0;
  list_colours(cube, list);
  int result = select_palette(list, count, choice->colours, PALETTE_ENTRIES, forms, &choice->entries, hooks);
  arena_free(list);
  return result;
}

int make_histogram(ComponentFiles* files, FrameSize size, const ColourForms& forms, PaletteChoice* choice,
                   const StageHooks& hooks) {
  const int16_t width = size.width, height = size.height;
  auto* line = static_cast<uint8_t*>(begmem(uint16_t(3 * width)));
  if (!line) return 0;
  auto* cube = static_cast<uint8_t*>(arena_alloc(COLOUR_CUBE_BYTES));
  if (!cube) {
    arena_free(line);
    return 0;
  }
  zero_bytes(cube, COLOUR_CUBE_BYTES);
  if (!open_component_files(files)) {
    arena_free(cube);
    arena_free(line);
    return 0;
  }
  show_histogram_start(hooks);
  int result = fill_cube(files, cube, line, width, height, hooks) && choose_palette(choice, cube, forms, hooks);
  close_component_files(files);
  arena_free(cube);
  arena_free(line);
  return result;
}
