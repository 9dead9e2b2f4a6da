#include "colour/quantizer.h"

#include <algorithm>
#include <array>

#include "colour/nearest8.h"

namespace {

// Lloyd iterations at most, first with the entries free to take any 8-bit
// colour (the splits' means move furthest then, and a grid would hold an
// entry back by its rounding), then on the output's grid. Measured on
// photographs: four free and two on the grid gain 0.15 dB over the start;
// more rounds gain a few hundredths and cost a tenth of the frame's time
// each.
constexpr int FREE_ROUNDS = 4;
constexpr int GRID_ROUNDS = 2;

int channel(const Rgb8& c, int axis) { return axis == 0 ? c.red : axis == 1 ? c.green : c.blue; }
uint32_t packed(const Rgb8& c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

struct Moments {
  uint64_t count = 0;
  uint64_t sum[3] = {0, 0, 0};
  uint64_t squares[3] = {0, 0, 0};

  void add(const WeightedColour& w) {
    count += w.count;
    for (int a = 0; a < 3; ++a) {
      const uint64_t v = static_cast<uint64_t>(channel(w.colour, a));
      sum[a] += v * w.count;
      squares[a] += v * v * w.count;
    }
  }
  double error(int a) const {
    if (count == 0) return 0;
    const auto s = static_cast<double>(sum[a]);
    return static_cast<double>(squares[a]) - s * s / static_cast<double>(count);
  }
  double error() const { return error(0) + error(1) + error(2); }
};

struct Box {
  size_t begin, end;
  Moments moments;
};

Box make_box(const ColourList& colours, const ArenaVector<uint32_t>& order, size_t begin,
             size_t end) {
  Box box{begin, end, {}};
  for (size_t i = begin; i < end; ++i) box.moments.add(colours[order[i]]);
  return box;
}

// The box cut across its widest-spread axis where the two halves' squared
// error is least; false when it holds one colour.
bool split_box(const ColourList& colours, ArenaVector<uint32_t>& order, ArenaVector<uint32_t>& scratch,
               const Box& box, Box* low, Box* high) {
  if (box.end - box.begin < 2) return false;
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (box.moments.error(a) > box.moments.error(axis)) axis = a;
  // Counting sort along the axis, stable so that the order stays fixed;
  // only the bins the box spans are cleared and walked.
  int lowest = 255, highest = 0;
  for (size_t i = box.begin; i < box.end; ++i) {
    const int v = channel(colours[order[i]].colour, axis);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  std::array<uint32_t, 257> start{};
  // Only the bins the box spans are cleared: Moments' own initializers
  // would clear all 256 on every cut, the largest part of a cut's time.
  union Bins {
    Bins() {}
    Moments bin[256];
  } storage;
  Moments* const bins = storage.bin;
  std::fill(bins + lowest, bins + highest + 1, Moments{});
  for (size_t i = box.begin; i < box.end; ++i) {
    const WeightedColour& w = colours[order[i]];
    const int v = channel(w.colour, axis);
    ++start[static_cast<size_t>(v) + 1];
    bins[static_cast<size_t>(v)].add(w);
  }
  for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
  std::array<uint32_t, 257> at = start;
  for (size_t i = box.begin; i < box.end; ++i)
    scratch[box.begin + at[channel(colours[order[i]].colour, axis)]++] = order[i];
  std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(box.begin),
            scratch.begin() + static_cast<std::ptrdiff_t>(box.end), order.begin() + static_cast<std::ptrdiff_t>(box.begin));
  Moments left;
  double best = -1;
  int cut = -1;
  for (int v = lowest; v < std::min(highest, 255); ++v) {
    const Moments& bin = bins[static_cast<size_t>(v)];
    if (bin.count == 0) continue;
    for (int a = 0; a < 3; ++a) {
      left.sum[a] += bin.sum[a];
      left.squares[a] += bin.squares[a];
    }
    left.count += bin.count;
    if (start[static_cast<size_t>(v) + 1] == box.end - box.begin) break;   // nothing above
    Moments right;
    right.count = box.moments.count - left.count;
    for (int a = 0; a < 3; ++a) {
      right.sum[a] = box.moments.sum[a] - left.sum[a];
      right.squares[a] = box.moments.squares[a] - left.squares[a];
    }
    const double total = left.error() + right.error();
    if (cut < 0 || total < best) {
      best = total;
      cut = v;
      *low = Box{box.begin, 0, left};
      *high = Box{0, box.end, right};
    }
  }
  if (cut < 0) return false;
  // The halves' moments are the sums at the cut: integers, the same as
  // adding up their colours again.
  const size_t middle = box.begin + start[static_cast<size_t>(cut) + 1];
  low->end = middle;
  high->begin = middle;
  return true;
}

Rgb8 mean_on_grid(PaletteGrid grid, const uint64_t* sum, uint64_t count, const int64_t* lean = nullptr) {
  uint8_t c[3];
  for (int a = 0; a < 3; ++a) c[a] = grid_mean(grid, sum[a], count, lean ? lean[a] : 0);
  return {c[0], c[1], c[2]};
}

// An entry's colours: their moments, and which way their rounding leans,
// which settles a mean that lies exactly halfway between two levels.
struct Members {
  Moments moments;
  int64_t lean[3] = {0, 0, 0};

  void add(const WeightedColour& w) {
    moments.add(w);
    for (int a = 0; a < 3; ++a) lean[a] += int64_t{w.lean[static_cast<size_t>(a)]} * static_cast<int64_t>(w.count);
  }
};

// The box whose best cut lowers the squared error most is cut next; each
// box's cut is worked out once, as the box is made.
void split_start(const ColourList& colours, int k, PaletteGrid grid, EntryList* entries) {
  ArenaVector<uint32_t> order(colours.size()), scratch(colours.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  struct Candidate {
    Box box, low, high;
    double gain;   // -1: it holds one colour
  };
  auto evaluate = [&](const Box& box) {
    Candidate c{box, {}, {}, -1};
    if (split_box(colours, order, scratch, box, &c.low, &c.high))
      c.gain = box.moments.error() - c.low.moments.error() - c.high.moments.error();
    return c;
  };
  ArenaVector<Candidate> boxes{evaluate(make_box(colours, order, 0, order.size()))};
  while (static_cast<int>(boxes.size()) < k) {
    size_t best = 0;
    for (size_t b = 1; b < boxes.size(); ++b)
      if (boxes[b].gain > boxes[best].gain) best = b;
    if (boxes[best].gain < 0) break;
    const Box low = boxes[best].low, high = boxes[best].high;
    boxes[best] = evaluate(low);
    boxes.push_back(evaluate(high));
  }
  entries->clear();
  for (const Candidate& c : boxes) entries->push_back(mean_on_grid(grid, c.box.moments.sum, c.box.moments.count));
}

// Lloyd iterations: every colour to its nearest entry, every entry to the
// grid point nearest its colours' mean. An entry left with no colour (or
// one that came to repeat another) takes the colour that costs most where
// it is, so that every entry serves. nearest: each colour's entry when it
// was last looked for, the search's best guess; empty at the start.
void refine(const ColourList& colours, PaletteGrid grid, EntryList* entries, int rounds,
            ArenaVector<uint8_t>* nearest_before) {
  const int k = static_cast<int>(entries->size());
  const bool guessed = !nearest_before->empty();
  ArenaVector<uint8_t>& nearest = *nearest_before;
  nearest.resize(colours.size());
  ArenaVector<uint64_t> cost(colours.size());
  for (int round = 0; round < rounds; ++round) {
    Palette8 palette{};
    bool usable[PALETTE_ENTRIES] = {};
    for (int j = 0; j < k; ++j) {
      palette[static_cast<size_t>(j)] = (*entries)[static_cast<size_t>(j)];
      usable[j] = true;
    }
    NearestSearch8 search;
    open_nearest8(&search, palette.data(), usable);
    ArenaVector<Members> members(static_cast<size_t>(k));
    for (size_t i = 0; i < colours.size(); ++i) {
      const Rgb8& c = colours[i].colour;
      // The entry of the round before, whose entries moved little, is the
      // best guess; at the very start the colour before (they come in
      // cell order, neighbours).
      const int hint = round > 0 || guessed ? nearest[i] : i > 0 ? nearest[i - 1] : -1;
      const uint8_t j = nearest8(search, c.red, c.green, c.blue, hint);
      nearest[i] = j;
      cost[i] = static_cast<uint64_t>(distance8(palette[j], c.red, c.green, c.blue)) * colours[i].count;
      members[j].add(colours[i]);
    }
    bool moved = false;
    ArenaVector<int> idle;
    for (int j = 0; j < k; ++j) {
      const Members& m = members[static_cast<size_t>(j)];
      if (m.moments.count == 0) {
        idle.push_back(j);
        continue;
      }
      const Rgb8 mean = mean_on_grid(grid, m.moments.sum, m.moments.count, m.lean);
      moved |= packed(mean) != packed((*entries)[static_cast<size_t>(j)]);
      (*entries)[static_cast<size_t>(j)] = mean;
    }
    if (!idle.empty()) {
      // The costliest colours, costliest first (ties in colour order).
      ArenaVector<uint32_t> costly(colours.size());
      for (size_t i = 0; i < costly.size(); ++i) costly[i] = static_cast<uint32_t>(i);
      const size_t wanted = std::min(costly.size(), idle.size() * 4 + 16);
      std::partial_sort(costly.begin(), costly.begin() + static_cast<std::ptrdiff_t>(wanted), costly.end(),
                        [&](uint32_t a, uint32_t b) { return cost[a] != cost[b] ? cost[a] > cost[b] : a < b; });
      auto candidate_for = [&](uint32_t i) { return on_grid(grid, colours[i].colour, colours[i].lean); };
      size_t next = 0;
      for (int j : idle) {
        for (; next < wanted; ++next) {
          const Rgb8 candidate = candidate_for(costly[next]);
          bool taken = false;
          for (const Rgb8& e : *entries) taken |= packed(e) == packed(candidate);
          if (!taken) break;
        }
        if (next >= wanted) break;
        (*entries)[static_cast<size_t>(j)] = candidate_for(costly[next++]);
        moved = true;
      }
    }
    if (!moved) break;
  }
}

// A pixel halfway between two entries goes to the lower index. Entries on
// the 6-bit grid come with the most even levels first, so that such a
// pixel takes the even level, the lower one as often as the upper:
// entries in ascending order darkened every picture by half a step where
// a quarter of the values lie halfway. nearest: the colours' entries,
// renumbered with them.
void order_for_ties(PaletteGrid grid, EntryList* entries, ArenaVector<uint8_t>* nearest = nullptr) {
  if (grid != PaletteGrid::six_bit) return;
  uint8_t order[PALETTE_ENTRIES];
  int odd_levels[PALETTE_ENTRIES];
  for (size_t j = 0; j < entries->size(); ++j) {
    const Rgb8& c = (*entries)[j];
    order[j] = static_cast<uint8_t>(j);
    odd_levels[j] = grid_level(c.red) % 2 + grid_level(c.green) % 2 + grid_level(c.blue) % 2;
  }
  std::stable_sort(order, order + entries->size(), [&](uint8_t a, uint8_t b) { return odd_levels[a] < odd_levels[b]; });
  uint8_t place[PALETTE_ENTRIES];
  EntryList sorted(entries->size());
  for (size_t p = 0; p < entries->size(); ++p) {
    sorted[p] = (*entries)[order[p]];
    place[order[p]] = static_cast<uint8_t>(p);
  }
  entries->swap(sorted);
  if (nearest)
    for (uint8_t& j : *nearest) j = place[j];
}

}  // namespace

void quantize(const ColourList& colours, int k, PaletteGrid grid, EntryList* entries) {
  entries->clear();
  if (k <= 0 || colours.empty()) return;
  // The colours as the grid can hold them: when they are few enough, each
  // is an entry and nothing is lost but the grid's own rounding.
  ArenaVector<uint32_t> keys;
  keys.reserve(colours.size());
  for (const WeightedColour& w : colours) keys.push_back(packed(on_grid(grid, w.colour, w.lean)));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.size() <= static_cast<size_t>(k)) {
    for (uint32_t key : keys)
      entries->push_back({static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)});
    order_for_ties(grid, entries);
    return;
  }
  split_start(colours, k, PaletteGrid::eight_bit, entries);
  ArenaVector<uint8_t> nearest;
  refine(colours, PaletteGrid::eight_bit, entries, FREE_ROUNDS, &nearest);
  // The free rounds' entries are rounded means, a half among them no true
  // one: they start the last rounds where they always have, which decide
  // on the exact means. Halves to the even level here, a different start,
  // lost 0.02 to 0.03 dB on the photographs.
  for (Rgb8& e : *entries) e = on_grid(grid, e, Lean{-1, -1, -1});
  // Ordered before the last rounds, which settle ties as the fitting will.
  order_for_ties(grid, entries, &nearest);
  refine(colours, grid, entries, GRID_ROUNDS, &nearest);
}
