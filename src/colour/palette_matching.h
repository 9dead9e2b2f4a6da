// Keeping a frame's palette close to the palette before it: each frame's
// palette is worked out on its own (frames go side by side), and this cheap
// step, taken in frame order, decides which entry holds which of its
// colours. A colour the palette before holds keeps that entry. A colour
// within a level (of the 6-bit scale) of an entry before keeps that entry
// and its colour too where most of its pixels held that entry in the frame
// before (with 8-bit entries, only where the entry does not show all its
// pixels exactly: those stay as they are): the still
// parts of the picture, which would otherwise flicker by a level as each
// frame's choice comes out a little different. Elsewhere colours are not
// held back: measured on a zoom over a photograph, holding every colour
// within a level cost 1 dB and flickered more, as the held colours fell
// behind the picture. The colour chunk carries only the entries that moved.
#pragma once
#include <cstdint>

#include "colour/palette_rules.h"
#include "colour/rgb.h"

struct IndexFrame {
  uint8_t* pixels;
  int32_t width, height, stride;
  // The colours the frame's pixels stand for, 8 bits a component, a plane
  // each of width x height (rows upside down from the frame's where
  // source_bottom_up), or null.
  const uint8_t* source[3] = {};
  bool source_bottom_up = false;
  // Whether a pixel may keep the entry it held before (not against a
  // dither, whose pattern the pixel's neighbours take their error from).
  bool hold_pixels = true;
  // A dithered frame whose still pixels (their sources as in the frame
  // before) are to keep their entries: how many still pixels held each
  // entry before, or null. Those entries keep their colours; the frame's
  // colours go to them where they lie within a few levels of the 6-bit
  // scale, else to the entries left.
  const uint32_t* still_users = nullptr;
};

// palette: the frame's own (in), then the one it is written with (out);
// frame: its indexes, moved to the entries chosen; before: the frame
// before's indexes (its palette `previous`), the same size, or null.
// Reserved entries (rules) keep their places and colours; entries no pixel
// takes keep the previous palette's colours.
void match_to_previous(const Rgb* previous, const uint8_t* before, const PaletteRules* rules, Rgb* palette,
                       const IndexFrame& frame);
// The same for 8-bit entries (an output that holds them).
void match_to_previous(const Rgb8* previous, const uint8_t* before, const PaletteRules* rules, Rgb8* palette,
                       const IndexFrame& frame);
