// The quality quantizer: a palette of up to k entries for a weighted set of
// colours (each with its count), to make the squared error of the pixels
// small. A splitting start (boxes of colours cut in two where the halves'
// squared error is least, the box whose cut gains most first) refined by
// Lloyd iterations, first free, then with every entry on the grid the
// output holds: the 6-bit scale of an FLI palette, as players show it, or
// plain 8 bits. Integer sums and a fixed order throughout: the
// same colours give the same palette on any thread.
#pragma once
#include <cstdint>
#include "colour/palette_grid.h"
#include "colour/rgb.h"
#include "memory/arena_allocator.h"

struct WeightedColour {
  WeightedColour() = default;
  WeightedColour(Rgb8 c, uint64_t n, Lean l = {}) : colour(c), lean(l), count(n) {}
  Rgb8 colour{};
  Lean lean{};   // where the mean of the colours it stands for lies against it
  uint64_t count = 0;
};

using ColourList = ArenaVector<WeightedColour>;
using EntryList = ArenaVector<Rgb8>;

// Up to k entries (as 8-bit colours on the grid) into *entries: fewer only
// when the colours come to fewer distinct grid colours, which then are
// exactly the entries. colours: each distinct, any order.
// Its work memory comes from the arena: std::bad_alloc when it runs out.
void quantize(const ColourList& colours, int k, PaletteGrid grid, EntryList* entries);
