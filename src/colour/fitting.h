// Fitting every pixel of the frame to its palette through a 4,096-entry
// colour cache, with optional error carry (/D).
#pragma once
#include <cstdint>

#include "colour/colour_forms.h"
#include "colour/colour_internal.h"
#include "colour/colour_settings.h"
#include "colour/palette_rules.h"
#include "colour/rgb.h"
#include "memory/raster.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "stage/frame_size.h"

// With /D, three quarters of a pixel's error carry into the next pixel in
// processing order: along the line, from a line's end to the next line,
// and from the last pixel of a frame to the first of the next.
struct DitherCarry {
  int16_t error[3] = {0, 0, 0};   // red, green, blue
};

// What the fitting of a frame gives: its raster, which the caller frees,
// also after a failure; and the error the frame leaves, which on the way in
// is the error it starts with.
struct FittedFrame {
  Raster* frame = nullptr;
  DitherCarry carry;
};

// The whole stage: the frame's component files fitted to the palette (all
// 256 entries searched, stale ones included) into a new raster of the frame
// size, fitted->frame. The frame starts with the incoming error,
// fitted->carry, and leaves there the error of its last pixel. With rules
// that reserve entries no pixel takes one of them, except the transparent
// pixels: with_alpha reads the alpha file too, and every pixel whose alpha
// is below half becomes the rules' transparent entry.
int fit_to_palette(ComponentFiles* files, const Rgb* palette, FrameSize size, const ColourSettings& settings,
                   FittedFrame* fitted, const StageHooks& hooks);

// Frames fitted side by side do not know the error the frame before leaves
// them (/D); each is fitted with a guess, and this puts its start right once
// the true incoming error is known. The true run is fitted pixel by pixel
// while the guessed run (its indexes in `indexes`) is stepped beside it
// from the guessed incoming error, until the two errors agree after some
// pixel: from there on the runs are one, so the rest of the guessed indexes
// and the guessed outgoing error stand. planes: the frame's components in
// processing order (the file's line order), red, green, blue, and alpha
// with settings.with_alpha; frame: the guessed run's indexes, rows in the
// same order. *outgoing holds the guessed run's outgoing error and is left
// with the true one. Returns the pixels fitted again, or -1 without memory.
struct CarryGuess {
  DitherCarry guessed;    // the incoming error the frame was fitted with
  DitherCarry incoming;   // the true one
};
int32_t refit_with_true_carry(const uint8_t* const* planes, const Rgb* palette, const ColourSettings& settings,
                              const CarryGuess& carry, Raster* frame, DitherCarry* outgoing);

// ---- the parts of the stage, for the tests ---------------------------------
constexpr int FIT_CACHE_ENTRIES = 4096;
constexpr int FIT_CACHE_ENTRY_BYTES = 6;
//   byte 0 valid (0/1), 1 red, 2 green, 3 blue, 4-5 palette index (16-bit)

inline int fit_cache_entry(const Rgb& c) {
  return ((c.red & 15) << 8) | ((c.green & 15) << 4) | (c.blue & 15);
}

// The cache of one frame's fitting, and the palette laid out for the
// searches on a miss; the palette stays fixed while a frame is fitted.
struct FitCache {
  const Rgb* palette = nullptr;
  uint8_t* entries = nullptr;      // FIT_CACHE_ENTRIES x FIT_CACHE_ENTRY_BYTES, from the arena
  const ColourForms* forms = nullptr;
  // The reserved entries, or null: then the planes hold the whole palette.
  // Otherwise they hold the free entries, and free_index[k] is the entry at
  // position k.
  const PaletteRules* rules = nullptr;
  uint8_t free_index[PALETTE_ENTRIES];
  int free_count = 0;
  PalettePlanes planes;
  NearGrid grid{};                 // its pool from the arena; none: search the planes
  bool empty = false;              // as opened: no entry filled yet
  bool direct = false;             // the rows under way skip the probe (fitting.cpp)
};

// Empty, for the palette with the given reserved entries; 0 without memory.
int open_fit_cache(FitCache* cache, const Rgb* palette, const ColourForms& forms,
                   const PaletteRules* rules = nullptr);
void close_fit_cache(FitCache* cache);
// One pixel against the first n entries; error: the carry in and out (/D).
uint16_t fit_pixel(FitCache* cache, Rgb colour, int n, bool dither, int16_t* error);
// The next line of the component files (the alpha one too, with_alpha)
// into destination; line: 3 or 4 x width bytes of scratch.
int fit_line(FitCache* cache, ComponentFiles* files, uint8_t* destination, int16_t width, uint8_t* line, bool dither,
             int16_t* error, bool with_alpha = false);
