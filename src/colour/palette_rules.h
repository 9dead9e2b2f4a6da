// Palette entries that fitting never chooses, and the entry that
// transparent pixels become. A game's fixed palette often holds entries with
// a meaning of their own (a transparent one, an opaque black that must not
// be confused with it): /X keeps them out of the fitting, /T sends the
// pixels of low alpha to one of them and keeps it out as well.
#pragma once
#include <cstdint>
#include "colour/rgb.h"

// Alpha runs 0 to 255; a pixel whose alpha is below half is transparent.
constexpr uint8_t ALPHA_OPAQUE_FROM = 128;

struct PaletteRules {
  bool reserved[PALETTE_ENTRIES] = {};   // never chosen by fitting
  int16_t transparent = -1;              // the entry of transparent pixels (reserved too), -1: none
};

// True when fitting has to leave some entries out.
bool any_reserved(const PaletteRules& rules);
// The entries left free, in ascending order, into `index`; how many.
int free_entries(const PaletteRules& rules, uint8_t* index);
