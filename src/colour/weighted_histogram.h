// The colours of a frame with their counts, and the colours of a whole
// animation gathered into a table of fixed size (/G): never the pictures.
#pragma once
#include <cstdint>

#include "colour/quantizer.h"

// The distinct colours of the planes (n pixels each; alpha, when given,
// leaves out the pixels below half) with their counts (std::bad_alloc when
// the arena has no room for them), in the order of their 6-bit cells: a
// cell holds the colours whose components are nearest the same 6-bit
// levels (grid_level). six_bit: the planes hold 6-bit values, widened as
// players show them. cells: the colours of each cell as one, their mean
// rounded and the way it leans (a palette on the 6-bit grid loses next to
// nothing by it, and the quantizer has a third of the colours to go
// through in a photograph; a cell that rounds onto a half is not a flat
// colour that lies there, and its lean keeps its entry on its own level). A cell around
// its level, rather than the values sharing their top six bits, holds what
// that level shows best: few enough cells come out as the source on the
// grid.
void frame_colours(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha, int32_t n,
                   bool six_bit, bool cells, ColourList* colours);

// Counts and sums over the same 6-bit cells: 262,144 of them, 8 MB
// however many frames come. A cell's colour is the mean of what fell in it,
// so that little is lost of the 8-bit colours within it, with its lean. Adding is order
// free: frames may come in any order and give the same table.
//
// exact (a palette of 8-bit entries): the frames' colours come each as it is
// (frame_colours without cells), and while the whole animation has no more
// than EXACT_COLOURS of them they are kept as they are besides, so that the
// quantizer tells apart colours of one cell: an animation of no more
// colours than entries comes through exactly. Past that the cells serve.
class AnimationHistogram {
 public:
  static constexpr size_t EXACT_COLOURS = size_t{1} << 18;
  // Its table from the arena; false when there is no room for it.
  bool open(bool exact = false);
  // Where the arena has no room for the exact colours, the cells serve.
  void add(const ColourList& colours);
  // The exact colours in the order of their values where they were kept,
  // else the occupied cells, each as its mean colour, in cell order.
  void colours(ColourList* out) const;

 private:
  struct Cell {
    uint64_t count = 0;
    uint64_t halves[3] = {0, 0, 0};   // the sums in half values
  };
  void add_exact(const ColourList& colours);

  ArenaVector<Cell> cells_;
  bool exact_ = false;
  // Each colour's 24 bits above its count, in order: the union of the
  // frames' colours is the same in any order of adding, and so is whether
  // it passed EXACT_COLOURS.
  ArenaVector<uint64_t> exact_colours_;
};
