// Fitting every pixel of the frame to its palette.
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

#include "memory/arena.h"
#include "memory/blocks.h"

namespace {

constexpr uint16_t FIT_CACHE_BYTES = FIT_CACHE_ENTRIES * FIT_CACHE_ENTRY_BYTES;

void lay_out_palette(FitCache* cache) {
  if (!cache->rules) {
    planes_from_palette(&cache->planes, cache->palette, PALETTE_ENTRIES);
  } else {
    cache->free_count = free_entries(*cache->rules, cache->free_index);
    Palette free_colours;
    for (int k = 0; k < cache->free_count; ++k) free_colours[k] = cache->palette[cache->free_index[k]];
    planes_from_palette(&cache->planes, free_colours, cache->free_count);
  }
  near_grid_reset(&cache->grid, &cache->planes);
}

// The plain loop over the free entries: the reference of the mapped search.
uint8_t closest_free_plain(const FitCache& cache, const Rgb& c) {
  int best = 1 << 30, index = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    if (cache.rules->reserved[i]) continue;
    const Rgb& e = cache.palette[i];
    int dr = int(e.red) - c.red, dg = int(e.green) - c.green, db = int(e.blue) - c.blue;
    int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return uint8_t(index);
}

uint16_t nearest_free(FitCache* cache, const Rgb& c, bool reference) {
  if (reference) return closest_free_plain(*cache, c);
  if (cache->grid.pool && cache->planes.in_range && (c.red | c.green | c.blue) <= 63)
    return cache->free_index[near_grid_closest(&cache->grid, c)];
  return cache->free_index[closest_in_planes(&cache->planes, c, cache->free_count)];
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

uint16_t nearest(FitCache* cache, const Rgb& c, int n, bool reference) {
  if (cache->rules) return nearest_free(cache, c, reference);
  if (reference) return closest_colour_plain(c, cache->palette, n);
  if (cache->grid.pool && n == PALETTE_ENTRIES && cache->planes.in_range && (c.red | c.green | c.blue) <= 63)
    return near_grid_closest(&cache->grid, c);
  return closest_in_planes(&cache->planes, c, n);
}

// The search when the fitting runs direct: the palette's planes are all
// 6-bit, so the grid answers every 6-bit colour.
inline uint16_t nearest_direct(FitCache* cache, const Rgb& c) {
  if ((c.red | c.green | c.blue) > 63) return nearest(cache, c, PALETTE_ENTRIES, false);
  const uint8_t position = near_grid_closest(&cache->grid, c);
  return cache->rules ? cache->free_index[position] : position;
}

// One pixel; the forms and /D are decided once a line by the caller, and
// the error lives in the caller's variables (registers) along the line.
// `direct`: every entry of the cache holds the nearest entry of the palette
// as laid out, so a hit would answer what the search answers; the search
// (through the grid's tables, mostly one look-up) is then asked at once,
// with no probe whose outcome the processor cannot guess, and the entry is
// written as a miss or a hit would leave it.
inline uint16_t fit_one(FitCache* cache, Rgb colour, int n, bool dither, bool reference, int16_t* error,
                        bool direct = false) {
  if (dither) {
    colour.red = uint8_t(clamp_component(int16_t(colour.red + error[0])));
    colour.green = uint8_t(clamp_component(int16_t(colour.green + error[1])));
    colour.blue = uint8_t(clamp_component(int16_t(colour.blue + error[2])));
  }
  uint16_t index;
  uint8_t* entry = cache->entries ? cache->entries + fit_cache_entry(colour) * FIT_CACHE_ENTRY_BYTES : nullptr;
  bool hit = !direct && entry && (reference ? probe_plain(entry, colour) : probe_fast(entry, colour));
  if (hit) {
    index = uint16_t(entry[4] | entry[5] << 8);
  } else {
    index = direct ? nearest_direct(cache, colour) : nearest(cache, colour, n, reference);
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
    const Rgb& chosen = cache->palette[index];
    error[0] = int16_t((int(colour.red) - chosen.red) * 3 / 4);
    error[1] = int16_t((int(colour.green) - chosen.green) * 3 / 4);
    error[2] = int16_t((int(colour.blue) - chosen.blue) * 3 / 4);
  }
  return index;
}

// A line's pixels with the form and /D fixed at compile time, so that the
// loop carries no test of them per pixel.
template <bool DITHER, bool REFERENCE, bool DIRECT = false>
void fit_pixels(FitCache* cache, uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green,
                const uint8_t* blue, int16_t* carried) {
  int16_t error[3] = {carried[0], carried[1], carried[2]};
  for (int x = 0; x < width; ++x)
    destination[x] =
        uint8_t(fit_one(cache, Rgb{red[x], green[x], blue[x]}, PALETTE_ENTRIES, DITHER, REFERENCE, error, DIRECT));
  std::copy(error, error + 3, carried);
}

template <bool REFERENCE>
uint16_t fit_pixel_in(FitCache* cache, Rgb colour, int n, bool dither, int16_t* error) {
  cache->empty = false;
  if (n < 1) n = 1;
  if (n > PALETTE_ENTRIES) n = PALETTE_ENTRIES;
  return fit_one(cache, colour, n, dither, REFERENCE, error);
}

template <bool REFERENCE>
void fit_pixels_in(FitCache* cache, uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green,
                   const uint8_t* blue, bool dither, int16_t* error) {
  if (!REFERENCE && cache->direct) {
    if (dither) fit_pixels<true, false, true>(cache, destination, width, red, green, blue, error);
    else fit_pixels<false, false, true>(cache, destination, width, red, green, blue, error);
    return;
  }
  if (dither) fit_pixels<true, REFERENCE>(cache, destination, width, red, green, blue, error);
  else fit_pixels<false, REFERENCE>(cache, destination, width, red, green, blue, error);
}

// The opaque runs of the line are fitted one after the other; the error
// carry goes from the end of one run to the start of the next.
void fit_transparent_line(FitCache* cache, uint8_t* destination, int16_t width, const uint8_t* red,
                          const uint8_t* green, const uint8_t* blue, const uint8_t* alpha, bool dither,
                          int16_t* error) {
  const auto transparent = uint8_t(cache->rules->transparent);
  int x = 0;
  while (x < width) {
    if (alpha[x] < ALPHA_OPAQUE_FROM) {
      destination[x++] = transparent;
      continue;
    }
    int end = x + 1;
    while (end < width && alpha[end] >= ALPHA_OPAQUE_FROM) ++end;
    cache->forms->fit_pixels(cache, destination + x, int16_t(end - x), red + x, green + x, blue + x, dither, error);
    x = end;
  }
}

int fit_rows(FitCache* cache, ComponentFiles* files, Raster* raster, bool dither, bool with_alpha, int16_t* error,
             const StageHooks& hooks) {
  const int16_t width = raster->width, height = raster->height;
  const int components = with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  auto* line = static_cast<uint8_t*>(begmem(uint16_t(components * width)));
  if (!line) return 0;
  // Fresh from its opening, the cache holds nothing the search would not
  // answer: the rows may skip its probe. Once filled, it answers for this
  // layout only.
  cache->direct = cache->empty && cache->entries && cache->grid.pool && cache->planes.in_range;
  cache->empty = false;
  uint8_t* row = raster->pixels;
  show_fitting_start(hooks);
  int result = 1;
  for (int i = 0; i < height; ++i) {
    if (i % 10 == 0) {
      show_fitting_line(hooks, i, height);
      if (hooks.progress.stopped()) {
        result = 0;
        break;
      }
    }
    if (!fit_line(cache, files, row, width, line, dither, error, with_alpha)) {
      result = 0;
      break;
    }
    row += raster->bytes_per_row;
  }
  cache->direct = false;
  arena_free(line);
  return result;
}

}  // namespace

uint16_t fit_pixel_plain(FitCache* cache, Rgb colour, int n, bool dither, int16_t* error) {
  return fit_pixel_in<true>(cache, colour, n, dither, error);
}
uint16_t fit_pixel_fast(FitCache* cache, Rgb colour, int n, bool dither, int16_t* error) {
  return fit_pixel_in<false>(cache, colour, n, dither, error);
}
void fit_pixels_plain(FitCache* cache, uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green,
                      const uint8_t* blue, bool dither, int16_t* error) {
  fit_pixels_in<true>(cache, destination, width, red, green, blue, dither, error);
}
void fit_pixels_fast(FitCache* cache, uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green,
                     const uint8_t* blue, bool dither, int16_t* error) {
  fit_pixels_in<false>(cache, destination, width, red, green, blue, dither, error);
}

int open_fit_cache(FitCache* cache, const Rgb* palette, const ColourForms& forms, const PaletteRules* rules) {
  close_fit_cache(cache);
  cache->palette = palette;
  cache->forms = &forms;
  // Only rules that leave entries out change the search.
  cache->rules = rules && any_reserved(*rules) ? rules : nullptr;
  cache->entries = static_cast<uint8_t*>(begmem(FIT_CACHE_BYTES));
  if (!cache->entries) return 0;
  fill_words(0, cache->entries, FIT_CACHE_BYTES / 2);
  cache->empty = true;
  // Without the grid's pool the misses search the whole palette: slower,
  // the same indices, so a short arena is no failure here.
  if (forms.scratch) cache->grid.pool = static_cast<uint8_t*>(arena_alloc(NEAR_GRID_POOL));
  lay_out_palette(cache);
  return 1;
}

void close_fit_cache(FitCache* cache) {
  arena_free_if_set(cache->grid.pool);
  cache->grid.pool = nullptr;
  arena_free_if_set(cache->entries);
  cache->entries = nullptr;
}

uint16_t fit_pixel(FitCache* cache, Rgb colour, int n, bool dither, int16_t* error) {
  return cache->forms->fit_pixel(cache, colour, n, dither, error);
}

int fit_line(FitCache* cache, ComponentFiles* files, uint8_t* destination, int16_t width, uint8_t* line, bool dither,
             int16_t* error, bool with_alpha) {
  if (!read_component_lines(files, line, width, with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS)) return 0;
  const uint8_t *red = line, *green = line + width, *blue = line + 2 * width;
  if (with_alpha && cache->rules && cache->rules->transparent >= 0) {
    fit_transparent_line(cache, destination, width, red, green, blue, line + 3 * width, dither, error);
  } else {
    cache->forms->fit_pixels(cache, destination, width, red, green, blue, dither, error);
  }
  return 1;
}

int fit_to_palette(ComponentFiles* files, const Rgb* palette, FrameSize size, const ColourSettings& settings,
                   FittedFrame* fitted, const StageHooks& hooks) {
  fitted->frame = nullptr;
  if (!open_component_files(files, settings.with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS)) return 0;
  FitCache cache;
  int result = 0;
  if (open_fit_cache(&cache, palette, *settings.forms, settings.rules)) {
    Raster* frame = fitted->frame = raster_create(size.width, size.height, 0, 0);
    result = frame && fit_rows(&cache, files, frame, settings.dither, settings.with_alpha, fitted->carry.error, hooks);
  }
  close_fit_cache(&cache);
  close_component_files(files);
  return result;
}

namespace {

bool same_error(const int16_t* a, const int16_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The guessed run's step over one pixel whose index it chose: the error it
// carries on, as fit_one works it out.
void step_known_index(Rgb colour, const Rgb& chosen, int16_t* error) {
  const int16_t dithered[3] = {clamp_component(int16_t(colour.red + error[0])),
                               clamp_component(int16_t(colour.green + error[1])),
                               clamp_component(int16_t(colour.blue + error[2]))};
  error[0] = int16_t((dithered[0] - chosen.red) * 3 / 4);
  error[1] = int16_t((dithered[1] - chosen.green) * 3 / 4);
  error[2] = int16_t((dithered[2] - chosen.blue) * 3 / 4);
}

}  // namespace

int32_t refit_with_true_carry(const uint8_t* const* planes, const Rgb* palette, const ColourSettings& settings,
                              const CarryGuess& carry, Raster* frame, DitherCarry* outgoing) {
  DitherCarry incoming = carry.incoming, guessed = carry.guessed;
  uint8_t* indexes = frame->pixels;
  const int32_t bytes_per_row = frame->bytes_per_row;
  const FrameSize size{frame->width, frame->height};
  int16_t* truth = incoming.error;
  int16_t* guess = guessed.error;
  if (same_error(truth, guess)) return 0;
  FitCache cache;
  if (!open_fit_cache(&cache, palette, *settings.forms, settings.rules)) return -1;
  const bool transparency = settings.with_alpha && cache.rules && cache.rules->transparent >= 0;
  const uint8_t *red = planes[0], *green = planes[1], *blue = planes[2];
  const uint8_t* alpha = transparency ? planes[ALPHA_COMPONENT] : nullptr;
  int32_t refitted = 0;
  bool agreed = false;
  for (int32_t y = 0; y < size.height && !agreed; ++y) {
    uint8_t* row = indexes + y * bytes_per_row;
    const int32_t line = y * size.width;
    for (int32_t x = 0; x < size.width; ++x) {
      const int32_t at = line + x;
      // A transparent pixel is its entry in both runs, and passes the
      // errors on as they are.
      if (alpha && alpha[at] < ALPHA_OPAQUE_FROM) continue;
      const Rgb colour{red[at], green[at], blue[at]};
      step_known_index(colour, palette[row[x]], guess);
      row[x] = uint8_t(fit_pixel(&cache, colour, PALETTE_ENTRIES, true, truth));
      ++refitted;
      if (same_error(truth, guess)) {
        agreed = true;
        break;
      }
    }
  }
  close_fit_cache(&cache);
  if (!agreed) *outgoing = incoming;
  return refitted;
}
