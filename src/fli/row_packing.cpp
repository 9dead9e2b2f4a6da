// The fewest bytes for a row, found by a shortest path over the row's unit
// positions: best[i] is the cheapest series whose last packet's data ends at
// unit i. A packet ending at i starts its data at some m (a literal of any
// m within 127 units, a run where units m..i-1 are equal) and its skip at
// some j <= m over unchanged units (at most max_skip of them). The three
// minima over these windows move forward with i, so each is kept in a
// queue of rising keys and the row takes time in proportion to its units.
//
// Where the cheapest series has more packets than a count byte may say,
// every packet is charged a price on top of its bytes, the smallest price
// (in quarters of a byte) that brings the count within the limit. The
// series found then has the fewest bytes of all series of as many packets
// as it has or fewer: any with fewer bytes and no more packets would cost
// less at that price too.
#include "fli/row_packing.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "fli/chunk_layout.h"

namespace {

// A series' key: its bytes and its packets' price first, its packet count
// after, so that equal costs go to fewer packets. Rows have fewer than this
// many units.
constexpr int PACKET_BITS = 13;
constexpr int64_t PACKET_MASK = (int64_t{1} << PACKET_BITS) - 1;
constexpr int64_t PRICE_STEPS = 4;   // a price is counted in quarters of a byte

int64_t packet_key(int bytes, int64_t price) { return ((PRICE_STEPS * bytes + price) << PACKET_BITS) + 1; }
int key_packets(int64_t key) { return static_cast<int>(key & PACKET_MASK); }
int key_bytes(int64_t key, int64_t price) {
  return static_cast<int>(((key >> PACKET_BITS) - price * key_packets(key)) / PRICE_STEPS);
}

// Indices of rising keys over a window that only moves forward, in
// storage kept from row to row (each key beside its index, one pointer to
// keep in a register); head and tail are its own, not the storage's, so
// that they stay in registers.
struct WindowMinimum {
  RowWorkspace::WindowEntry* entry;
  int head = 0, tail = 0;
  void clear() { head = tail; }
  void push(int index, int64_t value) {
    while (tail > head && entry[tail - 1].key >= value) --tail;
    entry[tail] = {value, index};
    ++tail;
  }
  void drop_before(int first) {
    while (entry[head].at < first) ++head;
  }
  int front() const { return entry[head].at; }
  int64_t front_key() const { return entry[head].key; }
};

using Steps = RowWorkspace::Steps;

// This thread's workspace (RowWorkspaceScope).
thread_local RowWorkspace* here = nullptr;

// Carves aligned arrays from the front of a block.
struct Carver {
  uint8_t* at;
  template <typename T>
  T* take(size_t count) {
    constexpr size_t ALIGN = 8;
    auto address = reinterpret_cast<uintptr_t>(at);
    address = (address + ALIGN - 1) / ALIGN * ALIGN;
    at = reinterpret_cast<uint8_t*>(address + count * sizeof(T));
    return reinterpret_cast<T*>(address);
  }
};

// Every array of the workspace, carved in one order for its size and its use.
template <typename Take>
void carve_workspace(RowWorkspace& w, Take&& take) {
  const auto positions = static_cast<size_t>(w.units + 1);
  for (Steps& s : w.steps) {
    s.best = take(s.best, positions);
    s.gap = take(s.gap, positions);
    s.data_start = take(s.data_start, positions);
    s.skip_start = take(s.skip_start, positions);
    s.run = take(s.run, positions);
  }
  for (int i = 0; i < 3; ++i) {
    w.windows[i] = take(w.windows[i], positions);
  }
  w.old_units = take(w.old_units, positions);
  w.new_units = take(w.new_units, positions);
  w.packets = take(w.packets, positions);
  w.plan_sizes = take(w.plan_sizes, static_cast<size_t>(w.rows) * ROW_MAX_PACKETS);
  w.plan_rows_end = take(w.plan_rows_end, static_cast<size_t>(w.rows));
  w.row_floors = take(w.row_floors, static_cast<size_t>(w.rows));
}

// The cheapest series at this price: one pass, each position's best
// before the gap that starts there. Skips: a delta's row, whose packets may
// skip; a row without gaps is made apart, its gaps its bests, so that its
// loop keeps fewer arrays and tests nothing for them.
bool has_skips(const uint16_t* old_units, const RowForm& form) { return form.max_skip > 0 && old_units; }

// The row being packed: its old units (null: a row on its own) and new ones.
struct RowUnits {
  const uint16_t* old_units;
  const uint16_t* new_units;
  int count;
};

template <bool Skips>
int64_t cheapest_pass(const RowUnits& row, const RowForm& form, int64_t price, Steps& s, int* end) {
  const uint16_t* old_units = row.old_units;
  const uint16_t* new_units = row.new_units;
  const int count = row.count;
  int64_t* best = s.best;
  int64_t* gap = Skips ? s.gap : s.best;
  int32_t* data_start = s.data_start;
  int32_t* skip_start = s.skip_start;
  uint8_t* by_run = s.run;
  WindowMinimum gaps{here->windows[0]}, literals{here->windows[1]}, runs{here->windows[2]};
  const int64_t per_unit = (PRICE_STEPS * form.unit_bytes) << PACKET_BITS;
  const int64_t run_cost = packet_key(form.packet_header() + form.unit_bytes, price);
  const int64_t literal_cost = packet_key(form.packet_header(), price);

  best[0] = 0;
  gap[0] = 0;
  skip_start[0] = 0;
  if (Skips) gaps.push(0, 0);
  for (int m = 1; m <= count; ++m) {
    // A packet whose data ends with unit k = m - 1: a literal from any of
    // the last 127 places, a run from any within the equal units before.
    const int k = m - 1;
    literals.push(k, gap[k] - per_unit * k);
    literals.drop_before(m - ROW_PIECE);
    if (k == 0 || new_units[k] != new_units[k - 1]) runs.clear();
    runs.push(k, gap[k]);
    runs.drop_before(m - ROW_PIECE);
    const int64_t literal = literals.front_key() + per_unit * m + literal_cost;
    const int64_t run = runs.front_key() + run_cost;
    const bool take_run = run <= literal;
    best[m] = take_run ? run : literal;
    data_start[m] = take_run ? runs.front() : literals.front();
    by_run[m] = take_run;
    // A skip to m goes back over unchanged units only.
    if (!Skips) continue;
    if (old_units[k] != new_units[k]) gaps.clear();
    gaps.push(m, best[m]);
    gaps.drop_before(m - form.max_skip);
    gap[m] = gaps.front_key();
    skip_start[m] = gaps.front();
  }
  // The last packet ends at the row's end, or before the unchanged end of a delta.
  *end = count;
  for (int i = count; i > 0 && old_units && old_units[i - 1] == new_units[i - 1]; --i)
    if (best[i - 1] < best[*end]) *end = i - 1;
  return best[*end];
}

int64_t cheapest(const RowUnits& row, const RowForm& form, int64_t price, Steps& s, int* end) {
  if (has_skips(row.old_units, form)) return cheapest_pass<true>(row, form, price, s, end);
  return cheapest_pass<false>(row, form, price, s, end);
}

// The smallest price at which the cheapest series keeps within the limit,
// and that series in `kept`. The count only falls as the price rises, so
// the price is bracketed by steps of growing length from the one the last
// such row of this form took (rows alike take alike prices: two passes
// where it holds), then found by bisection: the same price whichever rows
// came before. A price above any saving in bytes gives the fewest packets,
// 33 at most for 4,096 units, so the search ends.
int64_t smallest_fitting_price(const RowUnits& row, const RowForm& form, int max_packets, Steps*& kept,
                               Steps*& trial) {
  int64_t& last = here->last_price[(form.unit_bytes - 1) * 2 + (form.max_skip > 0)];
  auto fits = [&](int64_t price) {
    trial->key = cheapest(row, form, price, *trial, &trial->end);
    if (key_packets(trial->key) > max_packets) return false;
    std::swap(kept, trial);
    return true;
  };
  // Packets at low are too many (the price 0 was tried), at high within the limit.
  int64_t low = 0, high = std::max<int64_t>(1, last);
  if (fits(high)) {
    for (int64_t step = 1; high - step > low; step *= 2) {
      if (!fits(high - step)) {
        low = high - step;
        break;
      }
      high -= step;
    }
  } else {
    low = high;
    for (int64_t step = 1;; step *= 2) {
      if (fits(low + step)) {
        high = low + step;
        break;
      }
      low += step;
    }
  }
  while (high - low > 1) {
    const int64_t mid = low + (high - low) / 2;
    if (fits(mid))
      high = mid;
    else
      low = mid;
  }
  last = high;   // kept holds the series of the last price that fitted: high
  return high;
}

}  // namespace

uint32_t RowWorkspace::bytes_for(int units, int rows) {
  RowWorkspace sized(nullptr, units, rows);
  size_t bytes = 0;
  carve_workspace(sized, [&bytes](auto* pointer, size_t count) {
    bytes = (bytes + 7) / 8 * 8 + count * sizeof(*pointer);
    return pointer;
  });
  return static_cast<uint32_t>(bytes + 8);   // and the alignment of the block's start
}

RowWorkspace::RowWorkspace(uint8_t* memory, int units_, int rows_) : units(units_), rows(rows_), steps{} {
  if (!memory) return;
  Carver carver{memory};
  carve_workspace(*this, [&carver](auto* pointer, size_t count) {
    return carver.take<std::remove_pointer_t<decltype(pointer)>>(count);
  });
}

RowWorkspaceScope::RowWorkspaceScope(RowWorkspace* workspace) : outer_(here) { here = workspace; }
RowWorkspaceScope::~RowWorkspaceScope() { here = outer_; }

namespace {

// Units of a row into the workspace: its pixels, or its words (two pixels,
// the first the low byte).
uint16_t* row_units(const uint8_t* row, int width, int unit_bytes, uint16_t* units) {
  const int count = width / unit_bytes;
  for (int i = 0; i < count; ++i)
    units[i] = unit_bytes == 1 ? row[i] : static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8);
  return units;
}

}  // namespace

int pack_row_here(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
                  int max_packets, int* bytes) {
  Steps* kept = &here->steps[0];
  Steps* trial = &here->steps[1];
  int64_t price = 0;
  const RowUnits row{old_units, new_units, count};
  kept->key = cheapest(row, form, price, *kept, &kept->end);
  if (key_packets(kept->key) > max_packets) price = smallest_fitting_price(row, form, max_packets, kept, trial);
  const bool skips = has_skips(old_units, form);
  int packets = 0;
  for (int i = kept->end; i > 0; ++packets) {
    const int m = kept->data_start[i];
    const int j = skips ? kept->skip_start[m] : m;
    here->packets[packets] = {m - j, i - m, kept->run[i] != 0};
    i = j;
  }
  std::reverse(here->packets, here->packets + packets);
  *bytes = key_bytes(kept->key, price);
  return packets;
}

int pack_row(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
             std::vector<RowPacket>* packets, int max_packets) {
  int bytes = 0;
  const int n = pack_row_here(old_units, new_units, count, form, max_packets, &bytes);
  if (packets) packets->assign(here->packets, here->packets + n);
  return bytes;
}

namespace {

constexpr RowForm BYTE_RUN_ROW{1, 0};

// A row's count byte and packets.
uint8_t* put_byte_run_packets(const RowPacket* packets, size_t count, const uint8_t* row, uint8_t* out) {
  *out++ = static_cast<uint8_t>(count);
  int x = 0;
  for (size_t i = 0; i < count; ++i) {
    const RowPacket& p = packets[i];
    if (p.run) {
      *out++ = signed_size(p.length);
      *out++ = row[x];
    } else {
      *out++ = signed_size(-p.length);
      std::memcpy(out, row + x, static_cast<size_t>(p.length));
      out += p.length;
    }
    x += p.length;
  }
  return out;
}

}  // namespace

uint8_t* put_packed_byte_run_line(const uint8_t* row, uint8_t* destination, int width) {
  int bytes = 0;
  const int n = pack_row_here(nullptr, row_units(row, width, 1, here->new_units), width, BYTE_RUN_ROW,
                              ROW_MAX_PACKETS, &bytes);
  return put_byte_run_packets(here->packets, static_cast<size_t>(n), row, destination);
}

namespace {

// A byte-run row takes a count byte, and at least: a data byte for each
// stretch of equal pixels (a run repeats one pixel) and a size byte for
// each 127 pixels; or two bytes for each stretch longer than one pixel (a
// run's size and data, or two literal bytes), one for each single pixel.
uint32_t byte_run_row_floor(const uint8_t* row, int width) {
  // Counted without a branch on the pixels, which a noisy row would mispredict.
  uint32_t stretches = 1, singles = width == 1;
  for (int x = 1; x < width; ++x) stretches += row[x] != row[x - 1];
  for (int x = 1; x + 1 < width; ++x) singles += (row[x] != row[x - 1]) & (row[x] != row[x + 1]);
  if (width > 1) singles += (row[0] != row[1]) + (row[width - 1] != row[width - 2]);
  const auto pieces = static_cast<uint32_t>((width + ROW_PIECE - 1) / ROW_PIECE);
  return 1 + std::max(stretches + pieces, 2 * stretches - singles);
}

}  // namespace

uint32_t byte_run_floor(const uint8_t* pixels, int width, int height) {
  uint32_t bytes = 0;
  for (int y = 0; y < height; ++y) bytes += byte_run_row_floor(pixels + static_cast<size_t>(y) * width, width);
  return bytes;
}

uint32_t plan_byte_run_below(const uint8_t* pixels, int width, int height, uint32_t limit) {
  // Every row planned, its packets kept as their signed sizes, until the
  // rows' bytes and the floor of those left reach the limit.
  uint32_t floor_left = 0;
  if (limit != UINT32_MAX)
    for (int y = 0; y < height; ++y)
      floor_left += here->row_floors[y] = byte_run_row_floor(pixels + static_cast<size_t>(y) * width, width);
  uint32_t bytes = 0, sizes = 0;
  for (int y = 0; y < height; ++y) {
    if (bytes + floor_left >= limit) return 0;
    if (limit != UINT32_MAX) floor_left -= here->row_floors[y];
    int row_bytes = 0;
    const int n = pack_row_here(nullptr, row_units(pixels + static_cast<size_t>(y) * width, width, 1, here->new_units),
                                width, BYTE_RUN_ROW, ROW_MAX_PACKETS, &row_bytes);
    bytes += 1 + static_cast<uint32_t>(row_bytes);
    for (int k = 0; k < n; ++k) {
      const RowPacket& p = here->packets[k];
      here->plan_sizes[sizes++] = static_cast<int8_t>(p.run ? p.length : -p.length);
    }
    here->plan_rows_end[y] = sizes;
  }
  bytes += bytes & 1;
  return bytes < limit ? bytes : 0;
}

uint8_t* put_byte_run_plan(const uint8_t* pixels, int width, int height, uint8_t* destination) {
  uint8_t* out = destination;
  uint32_t start = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * width;
    *out++ = static_cast<uint8_t>(here->plan_rows_end[y] - start);
    int x = 0;
    for (; start < here->plan_rows_end[y]; ++start) {
      const int size = here->plan_sizes[start];
      *out++ = static_cast<uint8_t>(size);
      if (size > 0) {
        *out++ = row[x];
        x += size;
      } else {
        std::memcpy(out, row + x, static_cast<size_t>(-size));
        out += -size;
        x += -size;
      }
    }
  }
  return pad_even(destination, out);
}

uint8_t* put_byte_run_below(const uint8_t* pixels, int width, int height, uint32_t limit, uint8_t* destination) {
  if (plan_byte_run_below(pixels, width, height, limit) == 0) return nullptr;
  return put_byte_run_plan(pixels, width, height, destination);
}

uint8_t* put_packed_delta_packets(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                                  int width, const RowForm& form, int* packet_count) {
  const int unit_bytes = form.unit_bytes;
  const int count = width / unit_bytes;
  int bytes = 0;
  const int n = pack_row_here(row_units(old_row, width, unit_bytes, here->old_units),
                              row_units(new_row, width, unit_bytes, here->new_units), count, form, ROW_MAX_PACKETS,
                              &bytes);
  uint8_t* out = destination;
  int x = 0;   // in bytes
  for (int k = 0; k < n; ++k) {
    const RowPacket& p = here->packets[k];
    *out++ = static_cast<uint8_t>(p.skip * unit_bytes);
    x += p.skip * unit_bytes;
    if (p.run) {
      *out++ = signed_size(-p.length);
      std::memcpy(out, new_row + x, static_cast<size_t>(unit_bytes));
      out += unit_bytes;
    } else {
      *out++ = signed_size(p.length);
      std::memcpy(out, new_row + x, static_cast<size_t>(p.length * unit_bytes));
      out += p.length * unit_bytes;
    }
    x += p.length * unit_bytes;
  }
  *packet_count = n;
  return out;
}
