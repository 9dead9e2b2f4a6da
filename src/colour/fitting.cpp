// Fitting every pixel of the frame to the working palette.
//
// A direct-mapped cache of 4,096 colours spares the nearest-entry search for
// colours met before in the frame; colours that agree in the low four bits
// of every component share an entry and replace each other. Entry layout
// (6 bytes):  0 valid (0/1)  1 red  2 green  3 blue  4-5 palette index.
// The cache is made empty for every frame, so an index found for an earlier
// palette is never reused.
//
// With /D each pixel first takes three quarters of the previous pixel's
// error, in processing order only: along the line, from the end of a line to
// the start of the next, and from one frame to the next. Nothing is spread
// to the line below.
//
// Reserved entries (/X, /T) are never chosen: the searches run over the
// free entries alone, laid out in ascending order, and map the position
// found back to its entry, so ties still go to the lowest index. A
// transparent pixel (/T) becomes its entry without a search: it takes no
// part in the cache, and the carried error passes over it unchanged.
#include "colour/fitting.h"

#include <algorithm>
#include <cstring>

#include "colour/colour_internal.h"
#include "display/raster.h"
#include "display/video.h"
#include "driver/driver.h"
#include "driver/run_settings.h"
#include "files/buffered_file.h"
#include "files/file_layer.h"
#include "memory/arena.h"
#include "memory/blocks.h"
#include "picture/component_files.h"
#include "picture/targa_reader.h"

uint8_t* fit_cache = nullptr;
int16_t dither_error[3] = {0, 0, 0};

namespace {

constexpr uint16_t FIT_CACHE_BYTES = FIT_CACHE_ENTRIES * FIT_CACHE_ENTRY_BYTES;

// The palette as planes for the vector search on a miss; the palette stays
// fixed while a frame is fitted, so it is laid out once per frame.
PalettePlanes fit_planes;
NearGrid fit_grid{};   // its pool comes from the arena with the cache; none: search the planes

// The reserved entries of the frame being fitted, or null: then the planes
// hold the whole palette. Otherwise they hold the free entries, and
// free_index[k] is the entry at position k.
const PaletteRules* fit_rules = nullptr;
uint8_t free_index[PALETTE_ENTRIES];
int free_count = 0;

// The cache is as open_fit_cache left it (empty): nothing in it can differ
// from what the search answers for the palette laid out by the next fitting.
bool fit_cache_empty = false;
// The fitting under way may skip the cache's probe (see fit_one).
bool fit_direct = false;

void lay_out_palette() {
  if (!fit_rules) {
    planes_from_palette(&fit_planes, working_palette, PALETTE_ENTRIES);
  } else {
    free_count = free_entries(*fit_rules, free_index);
    Palette free_colours;
    for (int k = 0; k < free_count; ++k) free_colours[k] = working_palette[free_index[k]];
    planes_from_palette(&fit_planes, free_colours, free_count);
  }
  near_grid_reset(&fit_grid, &fit_planes);
}

// The plain loop over the free entries: the reference of the mapped search.
uint8_t closest_free_plain(const Rgb& c, const PaletteRules& rules) {
  int best = 1 << 30, index = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    if (rules.reserved[i]) continue;
    const Rgb& e = working_palette[i];
    int dr = int(e.red) - c.red, dg = int(e.green) - c.green, db = int(e.blue) - c.blue;
    int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return uint8_t(index);
}

uint16_t nearest_free(const Rgb& c, bool reference) {
  if (reference) return closest_free_plain(c, *fit_rules);
  if (fit_grid.pool && fit_planes.in_range && (c.red | c.green | c.blue) <= 63)
    return free_index[near_grid_closest(&fit_grid, c)];
  return free_index[closest_in_planes(&fit_planes, c, free_count)];
}

inline int16_t clamp_component(int16_t v) { return v < 0 ? 0 : v > 63 ? 63 : v; }

bool probe_plain(const uint8_t* entry, const Rgb& c) {
  return entry[0] == 1 && entry[1] == c.red && entry[2] == c.green && entry[3] == c.blue;
}

// Bytes 0 to 3 of an entry are exactly valid, red, green, blue: one compare.
bool probe_fast(const uint8_t* entry, const Rgb& c) {
  uint8_t want[4] = {1, c.red, c.green, c.blue};
  uint32_t a, b;
  std::memcpy(&a, entry, 4);
  std::memcpy(&b, want, 4);
  return a == b;
}

uint16_t nearest(const Rgb& c, int n, bool reference) {
  if (fit_rules) return nearest_free(c, reference);
  if (reference) return closest_colour_plain(c, working_palette, n);
  if (fit_grid.pool && n == PALETTE_ENTRIES && fit_planes.in_range && (c.red | c.green | c.blue) <= 63)
    return near_grid_closest(&fit_grid, c);
  return closest_in_planes(&fit_planes, c, n);
}

// The search when the fitting runs direct: the palette's planes are all
// 6-bit, so the grid answers every 6-bit colour.
inline uint16_t nearest_direct(const Rgb& c) {
  if ((c.red | c.green | c.blue) > 63) return nearest(c, PALETTE_ENTRIES, false);
  const uint8_t position = near_grid_closest(&fit_grid, c);
  return fit_rules ? free_index[position] : position;
}

// One pixel; the forms and /D are decided once a line by the caller, and
// the error lives in the caller's variables (registers) along the line.
// `direct`: every entry of the cache holds the nearest entry of the palette
// as laid out now, so a hit would answer what the search answers; the search
// (through the grid's tables, mostly one look-up) is then asked at once,
// with no probe whose outcome the processor cannot guess, and the entry is
// written as a miss or a hit would leave it.
inline uint16_t fit_one(Rgb colour, int n, bool dither, bool reference, int16_t* error, bool direct = false) {
  if (dither) {
    colour.red = uint8_t(clamp_component(int16_t(colour.red + error[0])));
    colour.green = uint8_t(clamp_component(int16_t(colour.green + error[1])));
    colour.blue = uint8_t(clamp_component(int16_t(colour.blue + error[2])));
  }
  uint16_t index;
  uint8_t* entry = fit_cache ? fit_cache + fit_cache_entry(colour) * FIT_CACHE_ENTRY_BYTES : nullptr;
  bool hit = !direct && entry && (reference ? probe_plain(entry, colour) : probe_fast(entry, colour));
  if (hit) {
    index = uint16_t(entry[4] | entry[5] << 8);
  } else {
    index = direct ? nearest_direct(colour) : nearest(colour, n, reference);
    if (entry) {
      entry[0] = 1;
      entry[1] = colour.red;
      entry[2] = colour.green;
      entry[3] = colour.blue;
      entry[4] = uint8_t(index);
      entry[5] = uint8_t(index >> 8);
    }
  }
  if (dither) {
    // Division truncates toward zero: -5 carries -3, +5 carries +3, +-1 nothing.
    const Rgb& chosen = working_palette[index];
    error[0] = int16_t((int(colour.red) - chosen.red) * 3 / 4);
    error[1] = int16_t((int(colour.green) - chosen.green) * 3 / 4);
    error[2] = int16_t((int(colour.blue) - chosen.blue) * 3 / 4);
  }
  return index;
}

// A line's pixels with the forms fixed at compile time, so that the loop
// carries no test of them per pixel.
template <bool DITHER, bool REFERENCE, bool DIRECT = false>
void fit_pixels(uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  int16_t error[3] = {dither_error[0], dither_error[1], dither_error[2]};
  for (int x = 0; x < width; ++x)
    destination[x] =
        uint8_t(fit_one(Rgb{red[x], green[x], blue[x]}, PALETTE_ENTRIES, DITHER, REFERENCE, error, DIRECT));
  std::copy(error, error + 3, dither_error);
}

void fit_run(uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  const bool dither = run_settings.dither_option != 0, reference = colour_reference_forms();
  if (fit_direct && !reference) {
    if (dither) fit_pixels<true, false, true>(destination, width, red, green, blue);
    else fit_pixels<false, false, true>(destination, width, red, green, blue);
  } else if (dither) {
    if (reference) fit_pixels<true, true>(destination, width, red, green, blue);
    else fit_pixels<true, false>(destination, width, red, green, blue);
  } else {
    if (reference) fit_pixels<false, true>(destination, width, red, green, blue);
    else fit_pixels<false, false>(destination, width, red, green, blue);
  }
}

// The opaque runs of the line are fitted one after the other; the error
// carry goes from the end of one run to the start of the next.
void fit_transparent_line(uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green,
                          const uint8_t* blue, const uint8_t* alpha, uint8_t transparent) {
  int x = 0;
  while (x < width) {
    if (alpha[x] < ALPHA_OPAQUE_FROM) {
      destination[x++] = transparent;
      continue;
    }
    int end = x + 1;
    while (end < width && alpha[end] >= ALPHA_OPAQUE_FROM) ++end;
    fit_run(destination + x, int16_t(end - x), red + x, green + x, blue + x);
    x = end;
  }
}

}  // namespace

int open_fit_cache() {
  close_fit_cache();
  fit_cache = static_cast<uint8_t*>(begmem(FIT_CACHE_BYTES));
  if (!fit_cache) return 0;
  fill_words(0, fit_cache, FIT_CACHE_BYTES / 2);
  fit_cache_empty = true;
  // Without the grid's pool the misses search the whole palette: slower,
  // the same indices, so a short arena is no failure here.
  if (!colour_reference_forms()) fit_grid.pool = static_cast<uint8_t*>(arena_alloc(NEAR_GRID_POOL));
  lay_out_palette();
  return 1;
}

void close_fit_cache() {
  arena_free_if_set(fit_grid.pool);
  fit_grid.pool = nullptr;
  if (!fit_cache) return;
  arena_free(fit_cache);
  fit_cache = nullptr;
}

uint16_t fit_pixel(Rgb colour, int n) {
  fit_cache_empty = false;
  if (n < 1) n = 1;
  if (n > PALETTE_ENTRIES) n = PALETTE_ENTRIES;
  return fit_one(colour, n, run_settings.dither_option != 0, colour_reference_forms(), dither_error);
}

int fit_line(uint8_t* destination, int16_t width, uint8_t* red, uint8_t* green, uint8_t* blue,
             uint8_t* alpha) {
  uint8_t* lines[MAX_COMPONENTS] = {red, green, blue, alpha};
  const int components = alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  for (int c = 0; c < components; ++c) {
    if (buffered_read(&component_streams[c], lines[c], width) < width) {
      report_truncated(component_names[c]);
      return 0;
    }
  }
  if (alpha && fit_rules && fit_rules->transparent >= 0) {
    fit_transparent_line(destination, width, red, green, blue, alpha, uint8_t(fit_rules->transparent));
  } else {
    fit_run(destination, width, red, green, blue);
  }
  return 1;
}

int fit_to_palette(int16_t width, int16_t height, const PaletteRules* rules, bool with_alpha) {
  Raster* raster = raster_create(width, height, 0, 0);
  if (!raster) return 0;
  current_picture = raster;
  const int components = with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  auto* line = static_cast<uint8_t*>(begmem(uint16_t(components * width)));
  if (!line) return 0;
  // Only rules that leave entries out change the search.
  fit_rules = rules && any_reserved(*rules) ? rules : nullptr;
  lay_out_palette();
  // Once filled, the cache answers for this palette only, which may change
  // before a later fitting with the same cache.
  fit_direct = fit_cache_empty && fit_cache && fit_grid.pool && fit_planes.in_range;
  fit_cache_empty = false;
  uint8_t* row = raster->pixels;
  show_fitting_start();
  int result = 1;
  for (int i = 0; i < height; ++i) {
    if (i % 10 == 0) {
      show_fitting_line(i, height);
      if (cancel_check()) {
        result = 0;
        break;
      }
    }
    if (!fit_line(row, width, line, line + width, line + 2 * width, with_alpha ? line + 3 * width : nullptr)) {
      result = 0;
      break;
    }
    row += raster->bytes_per_row;
  }
  fit_rules = nullptr;
  fit_direct = false;
  arena_free(line);
  return result;
}
