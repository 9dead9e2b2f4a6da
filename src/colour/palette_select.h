// The colour histogram of the frame and the threshold search that picks up
// to 256 of its colours as the palette.
#pragma once
#include <cstdint>
#include "colour/palette_rules.h"
#include "colour/rgb.h"

// The palette of the frame in the component files. With rules that reserve
// entries only the free ones are chosen; with_alpha reads the alpha file
// too and leaves the transparent pixels out.
int make_histogram(int16_t width, int16_t height, Rgb* palette, const PaletteRules* rules = nullptr,
                   bool with_alpha = false);

// One palette for a whole animation (/G): the colours of every frame united
// in one cube (32 KB from the arena, however many frames), then the same
// search as for a frame. Entries the search leaves unfilled keep what the
// palette held.
uint8_t* colour_union_create();   // null: no memory (reported)
int colour_union_add(uint8_t* cube, int16_t width, int16_t height, bool with_alpha);
int colour_union_choose(const uint8_t* cube, Rgb* palette, const PaletteRules* rules);
void colour_union_free(uint8_t* cube);
