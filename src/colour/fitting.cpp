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
#include "colour/fitting.h"

#include <algorithm>
#include <cstring>

#include "colour/colour_internal.h"
#include "memory/raster.h"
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

void lay_out_palette() {
  planes_from_palette(&fit_planes, working_palette, PALETTE_ENTRIES);
  near_grid_reset(&fit_grid, &fit_planes);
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
  if (reference) return closest_colour_plain(c, working_palette, n);
  if (fit_grid.pool && n == PALETTE_ENTRIES && fit_planes.in_range && (c.red | c.green | c.blue) <= 63)
    return near_grid_closest(&fit_grid, c);
  return closest_in_planes(&fit_planes, c, n);
}

// One pixel; the forms and /D are decided once a line by the caller, and
// the error lives in the caller's variables (registers) along the line.
inline uint16_t fit_one(Rgb colour, int n, bool dither, bool reference, int16_t* error) {
  if (dither) {
    colour.red = uint8_t(clamp_component(int16_t(colour.red + error[0])));
    colour.green = uint8_t(clamp_component(int16_t(colour.green + error[1])));
    colour.blue = uint8_t(clamp_component(int16_t(colour.blue + error[2])));
  }
  uint16_t index;
  uint8_t* entry = fit_cache ? fit_cache + fit_cache_entry(colour) * FIT_CACHE_ENTRY_BYTES : nullptr;
  bool hit = entry && (reference ? probe_plain(entry, colour) : probe_fast(entry, colour));
  if (hit) {
    index = uint16_t(entry[4] | entry[5] << 8);
  } else {
    index = nearest(colour, n, reference);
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
template <bool DITHER, bool REFERENCE>
void fit_pixels(uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  int16_t error[3] = {dither_error[0], dither_error[1], dither_error[2]};
  for (int x = 0; x < width; ++x)
    destination[x] = uint8_t(fit_one(Rgb{red[x], green[x], blue[x]}, PALETTE_ENTRIES, DITHER, REFERENCE, error));
  std::copy(error, error + 3, dither_error);
}

}  // namespace

int open_fit_cache() {
  close_fit_cache();
  fit_cache = static_cast<uint8_t*>(begmem(FIT_CACHE_BYTES));
  if (!fit_cache) return 0;
  fill_words(0, fit_cache, FIT_CACHE_BYTES / 2);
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
  if (n < 1) n = 1;
  if (n > PALETTE_ENTRIES) n = PALETTE_ENTRIES;
  return fit_one(colour, n, run_settings.dither_option != 0, colour_reference_forms(), dither_error);
}

int fit_line(uint8_t* destination, int16_t width, uint8_t* red, uint8_t* green, uint8_t* blue) {
  uint8_t* lines[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    if (buffered_read(&component_streams[c], lines[c], width) < width) {
      report_truncated(component_names[c]);
      return 0;
    }
  }
  const bool dither = run_settings.dither_option != 0, reference = colour_reference_forms();
  if (dither) {
    if (reference) fit_pixels<true, true>(destination, width, red, green, blue);
    else fit_pixels<true, false>(destination, width, red, green, blue);
  } else {
    if (reference) fit_pixels<false, true>(destination, width, red, green, blue);
    else fit_pixels<false, false>(destination, width, red, green, blue);
  }
  return 1;
}

int fit_to_palette(int16_t width, int16_t height) {
  Raster* raster = raster_create(width, height, 0, 0);
  if (!raster) return 0;
  current_picture = raster;
  auto* line = static_cast<uint8_t*>(begmem(uint16_t(3 * width)));
  if (!line) return 0;
  lay_out_palette();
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
    if (!fit_line(row, width, line, line + width, line + 2 * width)) {
      result = 0;
      break;
    }
    row += raster->bytes_per_row;
  }
  arena_free(line);
  return result;
}
