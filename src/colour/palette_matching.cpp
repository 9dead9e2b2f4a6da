#include "colour/palette_matching.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include "memory/arena_allocator.h"

namespace {

// How far a colour may be from the entry it keeps (levels of the 6-bit
// scale, each component), and what share of its pixels must have held
// that entry. With 8-bit entries a level of 255 instead raised the still
// flicker of a photograph's FLC from 0.43 to 0.54 and its size by a fifth,
// for 0.03 dB. Measured: at half the share a fractal zoom lost 0.5 dB (its
// colours drift through still places); at four fifths 0.07 dB, and a still
// background under a moving square rewrites half the entries it did.
constexpr int STILL_LEVELS = 1;
constexpr int STILL_SHARE_PERCENT = 80;

// An entry's colour as players show it, 8 bits a component.
Rgb8 shown(const Rgb8& e) { return e; }
Rgb8 shown(const Rgb& e) {
  auto wide = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
  return {wide(e.red), wide(e.green), wide(e.blue)};
}

int squared_error(const Rgb8& e, uint8_t r, uint8_t g, uint8_t b) {
  const int dr = e.red - r, dg = e.green - g, db = e.blue - b;
  return dr * dr + dg * dg + db * db;
}

template <typename Colour>
bool within(const Colour& a, const Colour& b, int levels) {
  auto gap = [](int x, int y) { return x > y ? x - y : y - x; };
  return gap(a.red, b.red) <= levels && gap(a.green, b.green) <= levels && gap(a.blue, b.blue) <= levels;
}

// A level of the 6-bit scale on either scale: four of the 8-bit one.
int still_levels(const Rgb&) { return STILL_LEVELS; }
int still_levels(const Rgb8&) { return STILL_LEVELS * 4; }

// How far a dithered frame's colour may lie from the entry before it
// keeps, in levels of the 6-bit scale, whichever scale the palette holds.
constexpr int DITHERED_LEVELS = 3;
int dithered_levels(const Rgb&) { return DITHERED_LEVELS; }
int dithered_levels(const Rgb8&) { return DITHERED_LEVELS * 4; }

template <typename Colour>
uint32_t packed(const Colour& c) {
  return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

template <typename Colour>
bool same(const Colour& a, const Colour& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Every pixel moved to the entry its colour was matched to, or kept on the
// entry it held in the frame before where that entry, as the frame is
// written (colour), shows the pixel's own colour with no more squared error
// than the entry matched: the still parts are not rewritten, and the
// picture loses nothing. Reserved entries are never held nor left. Returns
// the pixels of each entry.
template <typename Colour>
std::array<uint32_t, PALETTE_ENTRIES> move_pixels(const uint8_t* before, const PaletteRules* rules,
                                                  const Colour* colour_of, const uint8_t* map, const IndexFrame& frame) {
  Rgb8 colour[PALETTE_ENTRIES];
  for (int i = 0; i < PALETTE_ENTRIES; ++i) colour[i] = shown(colour_of[i]);
  const bool hold = before && frame.source[0] && frame.hold_pixels;
  std::array<uint32_t, PALETTE_ENTRIES> used{};
  for (int32_t y = 0; y < frame.height; ++y) {
    uint8_t* row = frame.pixels + static_cast<int64_t>(y) * frame.stride;
    const uint8_t* old = hold ? before + static_cast<int64_t>(y) * frame.stride : nullptr;
    const int64_t at = static_cast<int64_t>(frame.source_bottom_up ? frame.height - 1 - y : y) * frame.width;
    for (int32_t x = 0; x < frame.width; ++x) {
      uint8_t n = map[row[x]];
      if (old && old[x] != n && !(rules && (rules->reserved[old[x]] || rules->reserved[n]))) {
        const uint8_t r = frame.source[0][at + x], g = frame.source[1][at + x], b = frame.source[2][at + x];
        if (squared_error(colour[old[x]], r, g, b) <= squared_error(colour[n], r, g, b)) n = old[x];
      }
      row[x] = n;
      ++used[n];
    }
  }
  return used;
}

// Which entries show every pixel matched to them exactly (the source's own
// colour): a frame of as many colours as entries, or a flat area's.
void find_exact_entries(const Rgb8* palette, const IndexFrame& frame, bool* exact) {
  for (int i = 0; i < PALETTE_ENTRIES; ++i) exact[i] = frame.source[0] != nullptr;
  if (!frame.source[0]) return;
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.pixels + static_cast<int64_t>(y) * frame.stride;
    const int64_t at = static_cast<int64_t>(frame.source_bottom_up ? frame.height - 1 - y : y) * frame.width;
    for (int32_t x = 0; x < frame.width; ++x) {
      const Rgb8& e = palette[row[x]];
      exact[row[x]] = exact[row[x]] && e.red == frame.source[0][at + x] && e.green == frame.source[1][at + x] &&
                      e.blue == frame.source[2][at + x];
    }
  }
}

// On the 6-bit scale every colour near enough is held. With 8-bit entries
// an entry that shows its pixels exactly keeps its own colour: a frame of
// no more colours than entries then comes through as it is; without the
// source nothing tells, and nothing is held.
void entries_that_may_move(const Rgb*, const IndexFrame&, bool* movable) {
  for (int i = 0; i < PALETTE_ENTRIES; ++i) movable[i] = true;
}
void entries_that_may_move(const Rgb8* palette, const IndexFrame& frame, bool* movable) {
  bool exact[PALETTE_ENTRIES];
  find_exact_entries(palette, frame, exact);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) movable[i] = frame.source[0] && !exact[i];
}

// A dithered frame's colours against the palette before, where the still
// pixels (their sources as they were) are to keep their entries: every
// entry a still pixel held keeps its colour; each of the frame's colours
// goes to an entry before that shows it exactly or, of those still pixels
// hold, lies within DITHERED_LEVELS of it (the dither carries the
// difference), else to an entry no still pixel holds, with its own colour. Colours left without an entry
// are dropped: their pixels are fitted again to the palette as it ends up
// (match_quality_frame does so for every pixel not held). The pixels are
// moved to the entries their colours went to.
template <typename Colour>
void match_dithered(const Colour* previous, const PaletteRules* rules, Colour* palette, const IndexFrame& frame) {
  uint32_t count[PALETTE_ENTRIES] = {};
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.pixels + static_cast<int64_t>(y) * frame.stride;
    for (int32_t x = 0; x < frame.width; ++x) ++count[row[x]];
  }
  Colour result[PALETTE_ENTRIES];
  std::memcpy(result, previous, PALETTE_BYTES);
  bool fixed[PALETTE_ENTRIES] = {};   // keeps its colour, for any number of the frame's colours
  bool taken[PALETTE_ENTRIES] = {};
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    if (rules && rules->reserved[i]) {
      taken[i] = true;
      result[i] = palette[i];
    } else if (frame.still_users[i]) {
      fixed[i] = taken[i] = true;
    }
  }
  uint8_t map[PALETTE_ENTRIES];
  for (int i = 0; i < PALETTE_ENTRIES; ++i) map[i] = static_cast<uint8_t>(i);
  int first_fixed = -1;
  for (int i = 0; i < PALETTE_ENTRIES && first_fixed < 0; ++i)
    if (fixed[i]) first_fixed = i;
  std::vector<int> rest;
  for (int j = 0; j < PALETTE_ENTRIES; ++j) {
    if (!count[j] || (rules && rules->reserved[j])) continue;
    const Rgb8 want = shown(palette[j]);
    int best = -1;
    int best_distance = 0;
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      if (!(fixed[i] || !taken[i]) || (rules && rules->reserved[i])) continue;
      if (!same(result[i], palette[j]) && !(fixed[i] && within(previous[i], palette[j], dithered_levels(palette[j]))))
        continue;
      const int d = squared_error(shown(result[i]), want.red, want.green, want.blue);
      if (best < 0 || d < best_distance) {
        best = i;
        best_distance = d;
      }
    }
    if (best < 0) {
      rest.push_back(j);
      continue;
    }
    map[j] = static_cast<uint8_t>(best);
    taken[best] = true;
  }
  int next = 0;
  for (int j : rest) {
    while (next < PALETTE_ENTRIES && taken[next]) ++next;
    if (next == PALETTE_ENTRIES) {
      // No entry left: its pixels are fitted again to what the palette holds.
      map[j] = static_cast<uint8_t>(first_fixed >= 0 ? first_fixed : 0);
      continue;
    }
    result[next] = palette[j];
    taken[next] = true;
    map[j] = static_cast<uint8_t>(next);
  }
  for (int32_t y = 0; y < frame.height; ++y) {
    uint8_t* row = frame.pixels + static_cast<int64_t>(y) * frame.stride;
    for (int32_t x = 0; x < frame.width; ++x) row[x] = map[row[x]];
  }
  std::memcpy(palette, result, PALETTE_BYTES);
}

template <typename Colour>
void match_on_scale(const Colour* previous, const uint8_t* before, const PaletteRules* rules, Colour* palette,
                    const IndexFrame& frame) {
  if (before && frame.still_users) {
    match_dithered(previous, rules, palette, frame);
    return;
  }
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
  bool movable[PALETTE_ENTRIES];
  if (before) entries_that_may_move(palette, frame, movable);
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
  // A colour the palette before holds keeps its entry (the first one
  // free of that colour): the entries before sorted by colour, then entry.
  uint32_t by_colour[PALETTE_ENTRIES];
  for (int i = 0; i < PALETTE_ENTRIES; ++i) by_colour[i] = packed(previous[i]) << 8 | static_cast<uint32_t>(i);
  std::sort(by_colour, by_colour + PALETTE_ENTRIES);
  for (int j = 0; j < PALETTE_ENTRIES; ++j) {
    if (!count[j] || mapped[j]) continue;
    const uint32_t colour = packed(palette[j]);
    for (const uint32_t* e = std::lower_bound(by_colour, by_colour + PALETTE_ENTRIES, colour << 8);
         e < by_colour + PALETTE_ENTRIES && *e >> 8 == colour; ++e) {
      const int i = static_cast<int>(*e & 0xff);
      if (!taken[i]) {
        keep(j, i);
        break;
      }
    }
  }
  // Still parts: the entry most of the colour's pixels held, when it is
  // within a level, keeps its colour.
  if (before) {
    for (int j = 0; j < PALETTE_ENTRIES; ++j) {
      if (!count[j] || mapped[j] || !movable[j]) continue;
      const uint32_t* held = &pairs[size_t(j) * PALETTE_ENTRIES];
      int best = -1;
      for (int i = 0; i < PALETTE_ENTRIES; ++i)
        if (!taken[i] && (best < 0 || held[i] > held[best])) best = i;
      if (best >= 0 && uint64_t{held[best]} * 100 >= uint64_t{count[j]} * STILL_SHARE_PERCENT &&
          within(previous[best], palette[j], still_levels(palette[j])))
        keep(j, best);
    }
  }
  // The rest go to the entries left, in order, with their own colours: to
  // the run of as many entries left that spans the fewest entries, since a
  // colour chunk of one packet carries every entry from the first changed
  // to the last.
  int left[PALETTE_ENTRIES];
  int lefts = 0, rest = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    if (!taken[i]) left[lefts++] = i;
  for (int j = 0; j < PALETTE_ENTRIES; ++j) rest += count[j] && !mapped[j];
  int from = 0;
  for (int k = 1; rest > 0 && k + rest - 1 < lefts; ++k)
    if (left[k + rest - 1] - left[k] < left[from + rest - 1] - left[from]) from = k;
  int next = from;
  for (int j = 0; j < PALETTE_ENTRIES; ++j) {
    if (!count[j] || mapped[j]) continue;
    if (next == lefts) break;   // cannot be: used entries are free ones
    result[left[next]] = palette[j];
    keep(j, left[next++]);
  }
  const std::array<uint32_t, PALETTE_ENTRIES> used = move_pixels(before, rules, result, map, frame);
  // An entry that no pixel takes any more keeps the colour it had.
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    if (!used[i] && !(rules && rules->reserved[i])) result[i] = previous[i];
  std::memcpy(palette, result, PALETTE_BYTES);
}

}  // namespace

void match_to_previous(const Rgb* previous, const uint8_t* before, const PaletteRules* rules, Rgb* palette,
                       const IndexFrame& frame) {
  match_on_scale(previous, before, rules, palette, frame);
}

void match_to_previous(const Rgb8* previous, const uint8_t* before, const PaletteRules* rules, Rgb8* palette,
                       const IndexFrame& frame) {
  match_on_scale(previous, before, rules, palette, frame);
}
