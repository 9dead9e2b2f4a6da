// Choosing up to 256 of the frame's colours. A greedy pass walks the colour
// list in cube order and takes a colour when no entry taken so far lies
// within the threshold (squared distance). A bisection narrows the threshold
// to the step between one whose pass fills every slot (low) and one whose
// pass does not (high); the final pass runs at high, and passes at high / 2,
// high / 4, ..., 0 fill the slots it leaves.
#include <cstring>

#include "colour/colour_internal.h"
#include "colour/palette_select.h"
#include "memory/arena.h"
#include "memory/blocks.h"

namespace {

constexpr int WIDE_HIGH = 3969;    // 63^2: few slots need wide gaps
constexpr int NARROW_HIGH = 100;
constexpr int FIRST_THRESHOLD = 50;

void restart(SelectionState* state, const Rgb* list, int32_t count) {
  state->scan_pos = list;
  state->remaining = count;
}

bool list_in_range(const Rgb* list, int32_t count) {
  unsigned all = 0;
  for (int32_t i = 0; i < count; ++i) all |= unsigned(list[i].red) | list[i].green | list[i].blue;
  return all <= 63;
}

}  // namespace

int select_palette(const Rgb* list, int32_t count, Rgb* palette, int16_t slots, const ColourForms& forms,
                   int16_t* entries, const StageHooks& hooks) {
  if (count <= slots) {
    if (count > 0) std::memcpy(palette, list, size_t(count) * 3);
    *entries = int16_t(count);
    return 1;
  }
  SelectionState state{list, count, 0, nullptr, nullptr};
  // The fast pass needs a scratch block; without one the plain pass gives
  // the same palette, only slower, so a short arena is no failure here.
  // The list of a frame is always 6-bit; the bit set covers only that range.
  ListBits* bits = nullptr;
  if (forms.scratch && list_in_range(list, count)) {
    state.coverage = static_cast<uint64_t*>(arena_alloc(COVERAGE_BYTES));
    bits = static_cast<ListBits*>(arena_alloc(sizeof(ListBits)));
    if (bits && list_bits_from(bits, list, count)) state.bits = bits;
  }

  int high = slots < 128 ? WIDE_HIGH : NARROW_HIGH;
  int low = 0, threshold = FIRST_THRESHOLD;
  for (int pass = 1;; ++pass) {
    show_search_pass(hooks, pass, threshold);
    if (hooks.progress.stopped()) {
      arena_free_if_set(bits);
      arena_free_if_set(state.coverage);
      return 0;
    }
    restart(&state, list, count);
    state.filled = 0;
    if (forms.threshold_pass(&state, slots, palette, threshold) >= slots)
      low = threshold;
    else
      high = threshold;
    threshold = (high + low) / 2;
    if (high - low <= 1) break;
  }

  show_final_pass(hooks, high);
  restart(&state, list, count);
  state.filled = 0;
  // The whole palette is the choice from here on, the entries the passes
  // leave unfilled as black.
  fill_words(0, palette, PALETTE_BYTES / 2);
  *entries = PALETTE_ENTRIES;
  forms.threshold_pass(&state, slots, palette, high);

  for (high /= 2; high >= 0 && state.filled < slots; high /= 2) {
    restart(&state, list, count);
    int32_t added = forms.threshold_pass(&state, slots - state.filled, palette, high);
    // At 0 a pass takes every colour not yet in the palette; if it takes
    // none, the list held repeats and no later pass can take more.
    if (high == 0 && added == 0) break;
  }
  arena_free_if_set(bits);
  arena_free_if_set(state.coverage);
  return 1;
}

void overlay_choice(const PaletteChoice& choice, Rgb* palette) {
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    if (choice.chosen[i]) palette[i] = choice.colours[i];
}

void set_grey_ramp(Rgb* palette) {
  for (int i = 0; i < GREY_RAMP_ENTRIES; ++i) palette[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
}
