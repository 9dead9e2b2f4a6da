// The fewest bytes for a row, found by a shortest path over the row's unit
// positions: best[i] is the cheapest series whose last packet's data ends at
// unit i. A packet ending at i starts its data at some m (a literal of any
// m within 127 units, a run where units m..i-1 are equal) and its skip at
// some j <= m over unchanged units (at most max_skip of them). The three
// minima over these windows move forward with i, so each is kept in a
// queue of rising keys and the row takes time in proportion to its units.
//
// Where the cheapest series has more packets than a count byte may say,
// the same path is found in layers, one a packet count, up to the limit:
// the series of k + 1 packets from those of k. That costs the limit's
// number of passes, and only such rows pay it.
#include "fli/row_packing.h"

#include <algorithm>
#include <cstring>

namespace {

// A series' key: its bytes first, its packet count after, so that equal
// bytes go to fewer packets. Rows have fewer than this many units.
constexpr int PACKET_BITS = 13;
constexpr int64_t PACKET_MASK = (int64_t{1} << PACKET_BITS) - 1;
// No series: above any key, and safe to add to.
constexpr int64_t NO_SERIES = int64_t{1} << 50;

int64_t packet_key(int bytes) { return (int64_t{bytes} << PACKET_BITS) + 1; }
int key_packets(int64_t key) { return static_cast<int>(key & PACKET_MASK); }
int key_bytes(int64_t key) { return static_cast<int>(key >> PACKET_BITS); }

// Indices of rising keys over a window that only moves forward.
struct WindowMinimum {
  std::vector<int> at;
  std::vector<int64_t> key;
  int head = 0, tail = 0;
  void reset(int capacity) {
    at.resize(static_cast<size_t>(capacity));
    key.resize(static_cast<size_t>(capacity));
    head = tail = 0;
  }
  void clear() { head = tail; }
  void push(int index, int64_t value) {
    while (tail > head && key[static_cast<size_t>(tail - 1)] >= value) --tail;
    at[static_cast<size_t>(tail)] = index;
    key[static_cast<size_t>(tail)] = value;
    ++tail;
  }
  void drop_before(int first) {
    while (at[static_cast<size_t>(head)] < first) ++head;
  }
  int front() const { return at[static_cast<size_t>(head)]; }
  int64_t front_key() const { return key[static_cast<size_t>(head)]; }
};

// The cheapest ways to the unit positions of a row, for one packet count
// or for any: best[i] ends a packet's data at i (from data_start[i], a run
// or not); gap[m] is the cheapest best[j] a skip from j reaches m by
// (skip_start[m] = j).
struct Steps {
  std::vector<int64_t> best, gap;
  std::vector<int> data_start, skip_start;
  std::vector<uint8_t> run;
  void resize(int count) {
    const auto size = static_cast<size_t>(count + 1);
    best.assign(size, NO_SERIES);
    gap.assign(size, NO_SERIES);
    data_start.resize(size);
    skip_start.resize(size);
    run.resize(size);
  }
};

// The windows of one pass over a row.
class RowPass {
 public:
  RowPass(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form)
      : old_(old_units), new_(new_units), form_(form), per_unit_(int64_t{form.unit_bytes} << PACKET_BITS),
        run_cost_(packet_key(form.packet_header() + form.unit_bytes)), literal_cost_(packet_key(form.packet_header())) {
    gaps_.reset(count + 1);
    literals_.reset(count + 1);
    runs_.reset(count + 1);
  }

  // into.best[m] from the gaps of the series one packet shorter.
  void data_step(int m, const Steps& from, Steps& into) {
    const int k = m - 1;   // the unit the packet's data ends with
    const int64_t gap = from.gap[static_cast<size_t>(k)];
    literals_.push(k, gap - per_unit_ * k);
    literals_.drop_before(m - ROW_PIECE);
    if (k == 0 || new_[k] != new_[k - 1]) runs_.clear();
    runs_.push(k, gap);
    runs_.drop_before(m - ROW_PIECE);
    const int64_t literal = literals_.front_key() + per_unit_ * m + literal_cost_;
    const int64_t run = runs_.front_key() + run_cost_;
    const bool by_run = run <= literal;
    into.best[static_cast<size_t>(m)] = std::min(by_run ? run : literal, NO_SERIES);
    into.data_start[static_cast<size_t>(m)] = by_run ? runs_.front() : literals_.front();
    into.run[static_cast<size_t>(m)] = by_run;
  }

  // steps.gap[m] from steps.best: a skip goes back over unchanged units only.
  void gap_step(int m, Steps& steps) {
    if (m > 0 && (!old_ || old_[m - 1] != new_[m - 1])) gaps_.clear();
    gaps_.push(m, steps.best[static_cast<size_t>(m)]);
    gaps_.drop_before(m - form_.max_skip);
    steps.gap[static_cast<size_t>(m)] = gaps_.front_key();
    steps.skip_start[static_cast<size_t>(m)] = gaps_.front();
  }

  // Where the row's last packet may end: at the row's end, or before its
  // unchanged end in a delta. The cheapest of those.
  int cheapest_end(const Steps& steps, int count) const {
    int end = count;
    for (int i = count; i > 0 && old_ && old_[i - 1] == new_[i - 1]; --i)
      if (steps.best[static_cast<size_t>(i - 1)] < steps.best[static_cast<size_t>(end)]) end = i - 1;
    return end;
  }

 private:
  const uint16_t* old_;
  const uint16_t* new_;
  RowForm form_;
  int64_t per_unit_, run_cost_, literal_cost_;
  WindowMinimum gaps_, literals_, runs_;
};

// Any packet count: one pass, each position's best before its gap.
int64_t any_count(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form, Steps& s,
                  int* end) {
  s.resize(count);
  s.best[0] = 0;
  RowPass pass(old_units, new_units, count, form);
  for (int m = 0; m <= count; ++m) {
    if (m > 0) pass.data_step(m, s, s);
    pass.gap_step(m, s);
  }
  *end = pass.cheapest_end(s, count);
  return s.best[static_cast<size_t>(*end)];
}

// At most max_packets: layer k holds the series of exactly k packets.
// Returns the layer and end of the cheapest.
int64_t within_count(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
                     int max_packets, std::vector<Steps>& layers, int* layer, int* end) {
  layers.resize(static_cast<size_t>(max_packets + 1));
  layers[0].resize(count);
  layers[0].best[0] = 0;
  int64_t cheapest = NO_SERIES;
  for (int k = 0; k <= max_packets; ++k) {
    Steps& here = layers[static_cast<size_t>(k)];
    RowPass pass(old_units, new_units, count, form);
    if (k > 0) {
      here.resize(count);
      for (int m = 1; m <= count; ++m) pass.data_step(m, layers[static_cast<size_t>(k - 1)], here);
      const int e = pass.cheapest_end(here, count);
      if (here.best[static_cast<size_t>(e)] < cheapest) {
        cheapest = here.best[static_cast<size_t>(e)];
        *layer = k;
        *end = e;
      }
    }
    for (int m = 0; m <= count; ++m) pass.gap_step(m, here);
  }
  return cheapest;
}

}  // namespace

std::vector<uint16_t>& row_units(const uint8_t* row, int width, int unit_bytes, std::vector<uint16_t>& units) {
  const int count = width / unit_bytes;
  units.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    units[static_cast<size_t>(i)] = unit_bytes == 1 ? row[i] : static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8);
  return units;
}

int pack_row(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
             std::vector<RowPacket>* packets, int max_packets) {
  thread_local Steps one;
  thread_local std::vector<Steps> layers;
  int end = 0;
  int64_t key = any_count(old_units, new_units, count, form, one, &end);
  const bool layered = key_packets(key) > max_packets;
  int layer = 0;
  if (layered) key = within_count(old_units, new_units, count, form, max_packets, layers, &layer, &end);
  if (packets) {
    packets->clear();
    for (int i = end; i > 0; --layer) {
      const Steps& s = layered ? layers[static_cast<size_t>(layer)] : one;
      const Steps& before = layered ? layers[static_cast<size_t>(layer - 1)] : one;
      const int m = s.data_start[static_cast<size_t>(i)];
      const int j = before.skip_start[static_cast<size_t>(m)];
      packets->push_back({m - j, i - m, s.run[static_cast<size_t>(i)] != 0});
      i = j;
    }
    std::reverse(packets->begin(), packets->end());
  }
  return key_bytes(key);
}

namespace {

uint8_t signed_size(int n) { return static_cast<uint8_t>(static_cast<int8_t>(n)); }

constexpr RowForm BYTE_RUN_ROW{1, 0};

}  // namespace

uint8_t* put_packed_byte_run_line(const uint8_t* row, uint8_t* destination, int width) {
  thread_local std::vector<uint16_t> units;
  thread_local std::vector<RowPacket> packets;
  row_units(row, width, 1, units);
  pack_row(nullptr, units.data(), width, BYTE_RUN_ROW, &packets);
  uint8_t* out = destination;
  *out++ = static_cast<uint8_t>(packets.size());
  int x = 0;
  for (const RowPacket& p : packets) {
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

int packed_byte_run_line_bytes(const uint8_t* row, int width) {
  thread_local std::vector<uint16_t> units;
  row_units(row, width, 1, units);
  return 1 + pack_row(nullptr, units.data(), width, BYTE_RUN_ROW, nullptr);
}

uint8_t* put_packed_delta_packets(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                                  int width, int unit_bytes, int max_skip, int* packet_count) {
  thread_local std::vector<uint16_t> old_units, new_units;
  thread_local std::vector<RowPacket> packets;
  row_units(old_row, width, unit_bytes, old_units);
  row_units(new_row, width, unit_bytes, new_units);
  const int count = width / unit_bytes;
  pack_row(old_units.data(), new_units.data(), count, RowForm{unit_bytes, max_skip}, &packets);
  uint8_t* out = destination;
  int x = 0;   // in bytes
  for (const RowPacket& p : packets) {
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
  *packet_count = static_cast<int>(packets.size());
  return out;
}
