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
#include "memory/arena.h"
#include "memory/blocks.h"

namespace {

int components_of(const ColourSettings& settings) {
  return settings.with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
}

// `line` holds a line of every component read, the alpha one included
// when with_alpha is set.
int fill_cube(ComponentFiles* files, uint8_t* cube, uint8_t* line, int16_t width, int16_t height, bool with_alpha,
              const StageHooks& hooks) {
  const uint8_t* red = line;
  const uint8_t* green = line + width;
  const uint8_t* blue = line + 2 * width;
  const uint8_t* alpha = line + 3 * width;
  const int components = with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  for (int y = 0; y < height; ++y) {
    if (y % 10 == 0) {
      show_histogram_line(hooks, y, height);
      if (hooks.progress.stopped()) return 0;
    }
    if (!read_component_lines(files, line, width, components)) return 0;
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
// free entries) are not chosen and keep what they held, as every entry does
// that a frame without reserved entries leaves unchosen.
int select_free_entries(const Rgb* list, int32_t count, const PaletteRules& rules, const ColourForms& forms,
                        PaletteChoice* choice, const StageHooks& hooks) {
  uint8_t index[PALETTE_ENTRIES];
  const int slots = free_entries(rules, index);
  Palette chosen{};
  int16_t entries = 0;
  if (!select_palette(list, count, chosen, int16_t(slots), forms, &entries, hooks)) return 0;
  const int32_t filled = std::min<int32_t>(count, slots);
  for (int32_t k = 0; k < filled; ++k) {
    choice->colours[index[k]] = chosen[k];
    choice->chosen[index[k]] = true;
  }
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    if (!rules.reserved[i]) continue;
    choice->colours[i] = Rgb{0, 0, 0};
    choice->chosen[i] = true;
  }
  return 1;
}

// The component files' colours into the cube.
int gather_colours(ComponentFiles* files, uint8_t* cube, FrameSize size, const ColourSettings& settings,
                   const StageHooks& hooks) {
  const int components = components_of(settings);
  auto* line = static_cast<uint8_t*>(begmem(uint16_t(components * size.width)));
  if (!line) return 0;
  if (!open_component_files(files, components)) {
    arena_free(line);
    return 0;
  }
  show_histogram_start(hooks);
  const int result = fill_cube(files, cube, line, size.width, size.height, settings.with_alpha, hooks);
  close_component_files(files);
  arena_free(line);
  return result;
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

int choose_palette(PaletteChoice* choice, const uint8_t* cube, const ColourSettings& settings, const StageHooks& hooks) {
  int32_t count = count_colours(cube);
  show_colour_count(hooks, count);
  auto* list = static_cast<Rgb*>(Lbegmem(uint32_t(count) * 3));
  if (!list) return 0;
  list_colours(cube, list);
  int result;
  if (settings.rules && any_reserved(*settings.rules)) {
    result = select_free_entries(list, count, *settings.rules, *settings.forms, choice, hooks);
  } else {
    int16_t entries = 0;
    result = select_palette(list, count, choice->colours, PALETTE_ENTRIES, *settings.forms, &entries, hooks);
    if (result) choice->choose_first(entries);
  }
  arena_free(list);
  return result;
}

int make_histogram(ComponentFiles* files, FrameSize size, const ColourSettings& settings, PaletteChoice* choice,
                   const StageHooks& hooks) {
  const int components = components_of(settings);
  auto* line = static_cast<uint8_t*>(begmem(uint16_t(components * size.width)));
  if (!line) return 0;
  auto* cube = static_cast<uint8_t*>(arena_alloc(COLOUR_CUBE_BYTES));
  if (!cube) {
    arena_free(line);
    return 0;
  }
  zero_bytes(cube, COLOUR_CUBE_BYTES);
  if (!open_component_files(files, components)) {
    arena_free(cube);
    arena_free(line);
    return 0;
  }
  show_histogram_start(hooks);
  int result = fill_cube(files, cube, line, size.width, size.height, settings.with_alpha, hooks) &&
               choose_palette(choice, cube, settings, hooks);
  close_component_files(files);
  arena_free(cube);
  arena_free(line);
  return result;
}

uint8_t* colour_union_create() {
  auto* cube = static_cast<uint8_t*>(Lbegmem(COLOUR_CUBE_BYTES));
  if (cube) zero_bytes(cube, COLOUR_CUBE_BYTES);
  return cube;
}

int colour_union_add(uint8_t* cube, ComponentFiles* files, FrameSize size, const ColourSettings& settings,
                     const StageHooks& hooks) {
  return gather_colours(files, cube, size, settings, hooks);
}

int colour_union_choose(const uint8_t* cube, const ColourSettings& settings, PaletteChoice* choice,
                        const StageHooks& hooks) {
  return choose_palette(choice, cube, settings, hooks);
}

void colour_union_free(uint8_t* cube) { arena_free_if_set(cube); }

void colour_union_merge(uint8_t* cube, const uint8_t* other) {
  for (uint32_t i = 0; i < COLOUR_CUBE_BYTES; ++i) cube[i] |= other[i];
}
