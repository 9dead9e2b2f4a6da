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
// storage kept from row to row; head and tail are its own, not the
// storage's, so that they stay in registers.
struct WindowMinimum {
  int* at;
  int64_t* key;
  int head = 0, tail = 0;
  void clear() { head = tail; }
  void push(int index, int64_t value) {
    while (tail > head && key[tail - 1] >= value) --tail;
    at[tail] = index;
    key[tail] = value;
    ++tail;
  }
  void drop_before(int first) {
    while (at[head] < first) ++head;
  }
  int front() const { return at[head]; }
  int64_t front_key() const { return key[head]; }
};

// The cheapest ways to the unit positions of a row: best[i] ends a
// packet's data at i (from data_start[i], a run or not); gap[m] is the
// cheapest best[j] a skip from j reaches m by (skip_start[m] = j). Every
// entry is written before it is read.
struct Steps {
  std::vector<int64_t> best, gap;
  std::vector<int> data_start, skip_start;
  std::vector<uint8_t> run;
  void resize(int count) {
    const auto size = static_cast<size_t>(count + 1);
    best.resize(size);
    gap.resize(size);
    data_start.resize(size);
    skip_start.resize(size);
    run.resize(size);
  }
};

// The windows' storage.
struct WindowStore {
  std::vector<int> at[3];
  std::vector<int64_t> key[3];
  WindowMinimum window(int which, int count) {
    at[which].resize(static_cast<size_t>(count + 1));
    key[which].resize(static_cast<size_t>(count + 1));
    return WindowMinimum{at[which].data(), key[which].data()};
  }
};

// The cheapest series at this price: one pass, each position's best
// before the gap that starts there.
int64_t cheapest(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
                 int64_t price, Steps& s, int* end) {
  thread_local WindowStore store;
  s.resize(count);
  int64_t* best = s.best.data();
  int64_t* gap = s.gap.data();
  int* data_start = s.data_start.data();
  int* skip_start = s.skip_start.data();
  uint8_t* by_run = s.run.data();
  WindowMinimum gaps = store.window(0, count), literals = store.window(1, count), runs = store.window(2, count);
  const int64_t per_unit = (PRICE_STEPS * form.unit_bytes) << PACKET_BITS;
  const int64_t run_cost = packet_key(form.packet_header() + form.unit_bytes, price);
  const int64_t literal_cost = packet_key(form.packet_header(), price);
  const bool skips = form.max_skip > 0 && old_units;

  best[0] = 0;
  gap[0] = 0;
  skip_start[0] = 0;
  if (skips) gaps.push(0, 0);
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
    if (!skips) {
      gap[m] = best[m];
      skip_start[m] = m;
      continue;
    }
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

// A series at a price, its steps with it.
struct Found {
  Steps steps;
  int end = 0;
  int64_t key = 0;
};

// The smallest price at which the cheapest series keeps within the limit,
// and that series in `kept`. The count only falls as the price rises, so
// the price is bracketed by steps of growing length from the one the last
// such row of this form took (rows alike take alike prices: two passes
// where it holds), then found by bisection: the same price whichever rows
// came before. A price above any saving in bytes gives the fewest packets,
// 33 at most for 4,096 units, so the search ends.
int64_t smallest_fitting_price(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
                               int max_packets, Found& kept, Found& trial) {
  thread_local int64_t last_price[4] = {1, 1, 1, 1};
  int64_t& last = last_price[(form.unit_bytes - 1) * 2 + (form.max_skip > 0)];
  auto fits = [&](int64_t price) {
    trial.key = cheapest(old_units, new_units, count, form, price, trial.steps, &trial.end);
    if (key_packets(trial.key) > max_packets) return false;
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

std::vector<uint16_t>& row_units(const uint8_t* row, int width, int unit_bytes, std::vector<uint16_t>& units) {
  const int count = width / unit_bytes;
  units.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    units[static_cast<size_t>(i)] = unit_bytes == 1 ? row[i] : static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8);
  return units;
}

int pack_row(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
             std::vector<RowPacket>* packets, int max_packets) {
  thread_local Found kept, trial;
  int64_t price = 0;
  kept.key = cheapest(old_units, new_units, count, form, price, kept.steps, &kept.end);
  if (key_packets(kept.key) > max_packets)
    price = smallest_fitting_price(old_units, new_units, count, form, max_packets, kept, trial);
  if (packets) {
    const Steps& steps = kept.steps;
    packets->clear();
    for (int i = kept.end; i > 0;) {
      const int m = steps.data_start[static_cast<size_t>(i)];
      const int j = steps.skip_start[static_cast<size_t>(m)];
      packets->push_back({m - j, i - m, steps.run[static_cast<size_t>(i)] != 0});
      i = j;
    }
    std::reverse(packets->begin(), packets->end());
  }
  return key_bytes(kept.key, price);
}

namespace {

uint8_t signed_size(int n) { return static_cast<uint8_t>(static_cast<int8_t>(n)); }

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
  thread_local std::vector<uint16_t> units;
  thread_local std::vector<RowPacket> packets;
  row_units(row, width, 1, units);
  pack_row(nullptr, units.data(), width, BYTE_RUN_ROW, &packets);
  return put_byte_run_packets(packets.data(), packets.size(), row, destination);
}

void plan_byte_run(const uint8_t* pixels, int width, int height, uint32_t stop, ByteRunPlan& plan) {
  thread_local std::vector<uint16_t> units;
  thread_local std::vector<RowPacket> row;
  plan.packets.clear();
  plan.rows_end.clear();
  plan.bytes = 0;
  for (int y = 0; y < height && plan.bytes < stop; ++y) {
    row_units(pixels + static_cast<size_t>(y) * width, width, 1, units);
    plan.bytes += 1 + static_cast<uint32_t>(pack_row(nullptr, units.data(), width, BYTE_RUN_ROW, &row));
    plan.packets.insert(plan.packets.end(), row.begin(), row.end());
    plan.rows_end.push_back(static_cast<uint32_t>(plan.packets.size()));
  }
}

uint8_t* put_byte_run_plan(const ByteRunPlan& plan, const uint8_t* pixels, int width, uint8_t* destination) {
  uint8_t* out = destination;
  uint32_t start = 0;
  for (size_t y = 0; y < plan.rows_end.size(); ++y) {
    out = put_byte_run_packets(plan.packets.data() + start, plan.rows_end[y] - start, pixels + y * width, out);
    start = plan.rows_end[y];
  }
  return out;
}

uint8_t* put_byte_run_below(const uint8_t* pixels, int width, int height, uint32_t limit, uint8_t* destination) {
  thread_local ByteRunPlan plan;
  plan_byte_run(pixels, width, height, limit, plan);
  if (plan.bytes + (plan.bytes & 1) >= limit) return nullptr;
  uint8_t* end = put_byte_run_plan(plan, pixels, width, destination);
  if ((end - destination) & 1) *end++ = 0;
  return end;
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
