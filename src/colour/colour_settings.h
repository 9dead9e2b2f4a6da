// What the run tells the colour steps of every frame.
#pragma once
#include "colour/colour_forms.h"
#include "colour/palette_rules.h"

struct ColourSettings {
  const ColourForms* forms = &colour_forms(false);   // the run's forms
  const PaletteRules* rules = nullptr;   // reserved entries and the transparent one (/X, /T); null: none
  bool with_alpha = false;               // the alpha file travels with the colours (/T, a picture with alpha)
  bool dither = false;                   // /D
};
