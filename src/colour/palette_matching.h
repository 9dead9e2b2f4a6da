// Keeping a frame's palette close to the palette before it: each frame's
// palette is worked out on its own (frames go side by side), and this cheap
// step, taken in frame order, decides which entry holds which of its
// colours. A colour the palette before already holds keeps that entry, so
// the colour chunk carries only the entries that moved. Colours within a
// level of an entry before are not held back to it: measured on a zoom
// over a photograph, that cost 1 dB and flickered more, not less, as the
// held colours fell behind the picture.
#pragma once
#include <cstdint>

#include "colour/palette_rules.h"
#include "colour/rgb.h"

// palette: the frame's own (in), then the one it is written with (out);
// pixels: width x height indexes `stride` apart, moved to the entries
// chosen. Reserved entries (rules) keep their places and colours; entries
// no pixel takes keep the previous palette's colours.
void match_to_previous(const Rgb* previous, const PaletteRules* rules, Rgb* palette, uint8_t* pixels, int32_t width,
                       int32_t height, int32_t stride);
