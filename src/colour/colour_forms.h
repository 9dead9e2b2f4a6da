// The two forms of the colour steps: the plain loops, kept as the
// reference, and the fast forms, which must give the same bytes. A run
// chooses its form once and gives it to every colour step; no step asks
// which one it was given.
#pragma once
#include <cstdint>

#include "colour/rgb.h"

struct FitCache;
struct SelectionState;

struct ColourForms {
  const char* name;   // "plain", "fast"
  // The nearest of the first n entries (1 to 256), lowest index on ties.
  uint8_t (*closest)(const Rgb& colour, const Rgb* palette, int n);
  // One greedy pass of the palette selection (colour_internal.h).
  int32_t (*threshold_pass)(SelectionState* state, int32_t slots_left, Rgb* palette, int threshold);
  // One pixel fitted against the first n entries of the cache's palette,
  // and a whole line against all 256; error: the /D carry in and out.
  uint16_t (*fit_pixel)(FitCache* cache, Rgb colour, int n, bool dither, int16_t* error);
  void (*fit_pixels)(FitCache* cache, uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green,
                     const uint8_t* blue, bool dither, int16_t* error);
  // The scratch blocks the fast forms keep: the selection's coverage and
  // the fitting's grid. Without them (a short arena) the forms fall back
  // to whole searches with the same results.
  bool scratch;
};

// The table of the two: the plain forms (reference) or the fast ones.
const ColourForms& colour_forms(bool reference);

// The forms a run uses: the fast ones, unless the plain ones were asked
// for before the run (the reference program and the tests do).
void colour_use_reference_forms(bool reference);
const ColourForms& chosen_colour_forms();
