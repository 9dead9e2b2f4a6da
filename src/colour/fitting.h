// Fitting every pixel of the frame to the working palette through a
// 4,096-entry colour cache, with optional error carry (/D); and the user
// palette file (/P).
#pragma once
#include <cstdint>
#include "colour/palette_rules.h"
#include "colour/rgb.h"

int read_palette_file(Rgb* palette);
int open_fit_cache();
// With rules that reserve entries no pixel takes one of them, except the
// transparent pixels: with_alpha reads the alpha file too, and every pixel
// whose alpha is below half becomes the rules' transparent entry.
int fit_to_palette(int16_t width, int16_t height, const PaletteRules* rules = nullptr, bool with_alpha = false);
void close_fit_cache();
