// The greedy pass of the palette selection as it is defined: every colour of
// the list, in turn, looks for its nearest entry taken so far and is taken
// when that entry lies farther than the threshold. The reference the fast
// pass must equal, and its stand-in where it cannot be exact.
#include "colour/colour_internal.h"
#include "colour/colour_match.h"

int32_t threshold_pass_plain(SelectionState* state, int32_t slots_left, Rgb* palette, int threshold) {
  int32_t added = 0;
  while (added < slots_left) {
    if (--state->remaining < 0) break;
    const Rgb c = *state->scan_pos;
    bool take = state->filled == 0;
    if (!take) {
      uint8_t k = closest_colour_plain(c, palette, state->filled);
      take = colour_distance(palette[k], c) > threshold;
    }
    if (take) {
      palette[state->filled++] = c;
      ++added;
    }
    ++state->scan_pos;
  }
  return added;
}
