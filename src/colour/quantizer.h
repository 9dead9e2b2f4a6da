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
#include "colour/rgb.h"
#include "memory/arena_allocator.h"

struct WeightedColour {
  Rgb8 colour;
  uint64_t count;
};

using ColourList = ArenaVector<WeightedColour>;
using EntryList = ArenaVector<Rgb8>;

enum class PaletteGrid : uint8_t { six_bit, eight_bit };

// The value of the grid nearest to an 8-bit mean given in sixteenths; on
// the 6-bit grid a half goes to the lower level.
uint8_t grid_value(PaletteGrid grid, int64_t sixteenths);
// The 6-bit level (0 to 63) whose shown value is nearest to an 8-bit one,
// as grid_value: the cells of the frame's colours.
int grid_level(uint8_t value);
// An 8-bit colour's nearest grid colour, as 8 bits.
Rgb8 on_grid(PaletteGrid grid, Rgb8 colour);

// Up to k entries (as 8-bit colours on the grid) into *entries: fewer only
// when the colours come to fewer distinct grid colours, which then are
// exactly the entries. colours: each distinct, any order.
// Its work memory comes from the arena: std::bad_alloc when it runs out.
void quantize(const ColourList& colours, int k, PaletteGrid grid, EntryList* entries);
