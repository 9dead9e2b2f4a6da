#include "colour/palette_matching.h"

#include <cstring>
#include "memory/arena_allocator.h"

namespace {

// How far a colour may be from the entry it keeps (6-bit levels, each
// component), and what share of its pixels must have held that entry.
// Measured: at half the share a fractal zoom lost 0.5 dB (its colours
// drift through still places); at four fifths 0.07 dB, and a still
// background under a moving square rewrites half the entries it did.
constexpr int STILL_LEVELS = 1;
constexpr int STILL_SHARE_PERCENT = 80;

template <typename Colour>
bool within(const Colour& a, const Colour& b, int levels) {
  auto gap = [](int x, int y) { return x > y ? x - y : y - x; };
  return gap(a.red, b.red) <= levels && gap(a.green, b.green) <= levels && gap(a.blue, b.blue) <= levels;
}

template <typename Colour>
bool same(const Colour& a, const Colour& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// still_levels: STILL_LEVELS on the palette's own scale.
template <typename Colour>
void match_on_scale(const Colour* previous, const uint8_t* before, const PaletteRules* rules, Colour* palette,
                    const IndexFrame& frame, int still_levels) {
  uint32_t count[PALETTE_ENTRIES] = {};
  // Which entry each pixel held before: counts of (new entry, old entry).
  ArenaVector<uint32_t> pairs(before ? size_t{PALETTE_ENTRIES} * PALETTE_ENTRIES : 0, 0);
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.pixels + static_cast<int64_t>(y) * frame.stride;
    const uint8_t* old = before ? before + static_cast<int64_t>(y) * frame.stride : nullptr;
    for (int32_t x = 0; x < frame.width; ++x) {
      ++count[row[x]];
      if (old) ++pairs[size_t{row[x]} * PALETTE_ENTRIES + old[x]];
    }
  }
  uint8_t map[PALETTE_ENTRIES];
  bool mapped[PALETTE_ENTRIES] = {};
  bool taken[PALETTE_ENTRIES] = {};
  Colour result[PALETTE_ENTRIES];
  std::memcpy(result, previous, PALETTE_BYTES);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    map[i] = static_cast<uint8_t>(i);
    if (rules && rules->reserved[i]) {
      mapped[i] = taken[i] = true;
      result[i] = palette[i];
    }
  }
  auto keep = [&](int j, int i) {
    map[j] = static_cast<uint8_t>(i);
    mapped[j] = taken[i] = true;
  };
  // A colour the palette before holds keeps its entry.
  for (int j = 0; j < PALETTE_ENTRIES; ++j) {
    if (!count[j] || mapped[j]) continue;
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      if (!taken[i] && same(previous[i], palette[j])) {
        keep(j, i);
        break;
      }
    }
  }
  // Still parts: the entry most of the colour's pixels held, when it is
  // within a level, keeps its colour.
  if (before) {
    for (int j = 0; j < PALETTE_ENTRIES; ++j) {
      if (!count[j] || mapped[j]) continue;
      const uint32_t* held = &pairs[size_t(j) * PALETTE_ENTRIES];
      int best = -1;
      for (int i = 0; i < PALETTE_ENTRIES; ++i)
        if (!taken[i] && (best < 0 || held[i] > held[best])) best = i;
      if (best >= 0 && uint64_t{held[best]} * 100 >= uint64_t{count[j]} * STILL_SHARE_PERCENT &&
          within(previous[best], palette[j], still_levels))
        keep(j, best);
    }
  }
  // The rest go to the entries left, in order, with their own colours.
  int next = 0;
  for (int j = 0; j < PALETTE_ENTRIES; ++j) {
    if (!count[j] || mapped[j]) continue;
    while (next < PALETTE_ENTRIES && taken[next]) ++next;
    if (next == PALETTE_ENTRIES) break;   // cannot be: used entries are free ones
    result[next] = palette[j];
    keep(j, next);
  }
  std::memcpy(palette, result, PALETTE_BYTES);
  for (int32_t y = 0; y < frame.height; ++y) {
    uint8_t* row = frame.pixels + static_cast<int64_t>(y) * frame.stride;
    for (int32_t x = 0; x < frame.width; ++x) row[x] = map[row[x]];
  }
}

}  // namespace

void match_to_previous(const Rgb* previous, const uint8_t* before, const PaletteRules* rules, Rgb* palette,
                       const IndexFrame& frame) {
  match_on_scale(previous, before, rules, palette, frame, STILL_LEVELS);
}

void match_to_previous(const Rgb8* previous, const uint8_t* before, const PaletteRules* rules, Rgb8* palette,
                       const IndexFrame& frame) {
  // A level of the 6-bit scale is four of the 8-bit one.
  match_on_scale(previous, before, rules, palette, frame, STILL_LEVELS * 4);
}
