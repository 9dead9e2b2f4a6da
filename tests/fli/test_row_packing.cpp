// The row packer: its series against every series a short row can have
// (fewest bytes within the packet limit), and the worst rows a frame of
// 4,096 pixels can hold, through the FLC encoders and our strict reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "fli/flc_encoders.h"
#include "fli/row_packing.h"
#include "row_workspace_fixture.h"
#include "support/fli_reader.h"

namespace {

using Units = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

// The fewest bytes of any series of at most max_packets packets, found by
// trying every skip and every packet from every place the data can end.
int fewest_bytes_by_trying_all(const uint16_t* old_units, const Units& units, const RowForm& form,
                               int max_packets) {
  const int n = static_cast<int>(units.size());
  const int header = form.packet_header();
  std::vector<std::vector<int>> best(static_cast<size_t>(max_packets + 1),
                                     std::vector<int>(static_cast<size_t>(n + 1), INT_MAX));
  best[0][0] = 0;
  auto unchanged = [&](int i) { return old_units && old_units[i] == units[static_cast<size_t>(i)]; };
  for (int k = 0; k < max_packets; ++k) {
    for (int i = 0; i < n; ++i) {
      const int here = best[static_cast<size_t>(k)][static_cast<size_t>(i)];
      if (here == INT_MAX) continue;
      for (int s = 0; s <= form.max_skip && i + s < n; ++s) {
        if (s > 0 && !unchanged(i + s - 1)) break;
        const int m = i + s;
        auto& next = best[static_cast<size_t>(k + 1)];
        bool equal = true;   // units m .. end - 1 all alike: a run may cover them
        for (int length = 1; length <= ROW_PIECE && m + length <= n; ++length) {
          const size_t end = static_cast<size_t>(m + length);
          next[end] = std::min(next[end], here + header + form.unit_bytes * length);
          equal = equal && units[end - 1] == units[static_cast<size_t>(m)];
          if (equal) next[end] = std::min(next[end], here + header + form.unit_bytes);
        }
      }
    }
  }
  int fewest = INT_MAX;
  for (int i = n; i >= 0; --i) {
    for (const auto& row : best) fewest = std::min(fewest, row[static_cast<size_t>(i)]);
    if (i == 0 || !unchanged(i - 1)) break;   // only an unchanged end goes without a packet
  }
  return fewest;
}

// The packets applied to old (or to nothing): they must give new exactly.
Units applied(const Units& old_units, const std::vector<RowPacket>& packets, const Units& units) {
  Units out = old_units.empty() ? Units(units.size(), 0xFFFF) : old_units;
  size_t x = 0;
  for (const RowPacket& p : packets) {
    x += static_cast<size_t>(p.skip);
    for (int k = 0; k < p.length; ++k) out.at(x + static_cast<size_t>(k)) = units.at(p.run ? x : x + static_cast<size_t>(k));
    x += static_cast<size_t>(p.length);
  }
  return out;
}

// Within the limit: the fewest bytes of every series of at most as many
// packets as the series found has (the fewest of all where the cheapest
// series keeps within the limit).
TEST(RowPacking, FewestBytesOfEverySeriesWithinThePacketLimit) {
  TestRowWorkspace workspace;
  const struct {
    const char* name;
    RowForm form;
    bool delta;
  } forms[] = {{"byte-run", {1, 0}, false},
               {"FLI delta", {1, 255}, true},
               {"FLC word delta", {2, 127}, true},
               {"a delta of short skips", {1, 3}, true}};
  std::mt19937 rng(22);
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    for (int trial = 0; trial < 300; ++trial) {
      const int n = 1 + static_cast<int>(rng() % (trial < 200 ? 40 : 300));
      const int alphabet = 1 + static_cast<int>(rng() % 4);
      Units units(static_cast<size_t>(n)), old_units;
      for (auto& u : units) u = static_cast<uint16_t>(rng() % alphabet);
      if (f.delta) {
        old_units = units;
        const unsigned change = 1 + rng() % 6;
        for (auto& u : old_units)
          if (rng() % change == 0) u = static_cast<uint16_t>(u + 1);
      }
      const uint16_t* old_data = f.delta ? old_units.data() : nullptr;
      for (int limit : {1, 2, 3, 5, ROW_MAX_PACKETS}) {
        if (fewest_bytes_by_trying_all(old_data, units, f.form, limit) == INT_MAX) continue;   // none so short
        std::vector<RowPacket> packets;
        const int bytes = pack_row(old_data, units.data(), n, f.form, &packets, limit);
        ASSERT_LE(static_cast<int>(packets.size()), limit);
        const int used = std::max<int>(1, static_cast<int>(packets.size()));
        ASSERT_EQ(bytes, fewest_bytes_by_trying_all(old_data, units, f.form, used))
            << "trial " << trial << ", " << n << " units, limit " << limit;
        if (limit == ROW_MAX_PACKETS && n <= 40) {
          EXPECT_EQ(bytes, fewest_bytes_by_trying_all(old_data, units, f.form, n)) << "the fewest of all";
        }
        int counted = 0;
        for (const RowPacket& p : packets) {
          ASSERT_TRUE(p.length >= 1 && p.length <= ROW_PIECE && p.skip >= 0 && p.skip <= f.form.max_skip);
          counted += f.form.packet_header() + f.form.unit_bytes * (p.run ? 1 : p.length);
        }
        EXPECT_EQ(counted, bytes);
        ASSERT_EQ(applied(old_units, packets, units), units) << "trial " << trial;
      }
    }
  }
}

// The worst rows of a frame 4,096 pixels wide, each as the byte-run of the
// whole row and as the word delta from rows before it.
Bytes row_of(const std::function<uint8_t(int)>& pixel) {
  Bytes row(4096);
  for (int x = 0; x < 4096; ++x) row[static_cast<size_t>(x)] = pixel(x);
  return row;
}

TEST(RowPacking, WorstRowsAt4096KeepTo127PacketsAndDecodeExactly) {
  TestRowWorkspace workspace;
  std::mt19937 rng(7);
  const Bytes noise = row_of([&](int) { return static_cast<uint8_t>(rng()); });
  const struct {
    const char* name;
    Bytes row;
    int byte_run_bytes;   // the fewest, before the pad: counted by hand where the row allows it
  } rows[] = {
      {"noise", noise, 4130},   // 33 literals: the count, 33 sizes, 4,096 pixels
      {"alternating pixels", row_of([](int x) { return static_cast<uint8_t>(x & 1 ? 200 : 7); }), 4130},
      {"one long run", row_of([](int) { return uint8_t{9}; }), 67},   // 33 runs of 2 bytes
      {"runs of three and one pixel", row_of([](int x) { return static_cast<uint8_t>(x % 4 == 3 ? 1 : 2 + (x / 4) % 50); }), -1},
      {"runs of two", row_of([](int x) { return static_cast<uint8_t>((x / 2) % 3); }), -1},
      {"long runs broken by single pixels", row_of([](int x) { return static_cast<uint8_t>(x % 300 == 0 ? 1 : (x / 300) + 5); }), -1},
  };
  const FrameSize size{4096, 1};
  auto data = std::make_unique<uint8_t[]>(flc_pixel_data_bound(size));
  std::printf("%-36s %10s %10s   word delta from each row before: packets/bytes\n", "row", "byte-run", "packets");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    uint8_t* end = flc_encode_byte_run(r.row.data(), data.get(), size);
    const auto length = static_cast<size_t>(end - data.get());
    ASSERT_LE(length, flc_pixel_data_bound(size));
    Bytes decoded(4096, 0);
    ASSERT_EQ(test_support::apply_byte_run(data.get(), length, decoded.data(), 4096, 1, test_support::FLC_ROW_PACKETS),
              "");
    EXPECT_EQ(decoded, r.row);
    Bytes measured(flc_pixel_data_bound(size));
    const auto row_bytes = static_cast<int>(
        put_byte_run_below(r.row.data(), 4096, 1, UINT32_MAX, measured.data()) - measured.data());
    EXPECT_EQ(length, static_cast<size_t>(row_bytes)) << "the plan is the row written";
    if (r.byte_run_bytes > 0) {
      EXPECT_EQ(row_bytes, r.byte_run_bytes + r.byte_run_bytes % 2) << "with the pad";
    }
    EXPECT_LE(row_bytes, 4130) << "never more than literals alone";
    // The floors that let a frame stop packing a form must lie below it, or
    // a frame would take the larger form.
    EXPECT_LE(byte_run_floor(r.row.data(), 4096, 1), static_cast<uint32_t>(row_bytes));
    EXPECT_EQ(plan_byte_run_below(r.row.data(), 4096, 1, static_cast<uint32_t>(row_bytes)), 0u);
    EXPECT_EQ(plan_byte_run_below(r.row.data(), 4096, 1, static_cast<uint32_t>(row_bytes) + 1),
              static_cast<uint32_t>(row_bytes));
    std::printf("%-36s %10d %10d  ", r.name, row_bytes, data[0]);
    for (const auto& before : rows) {
      end = flc_encode_word_delta(before.row.data(), r.row.data(), data.get(), size);
      const auto delta_length = static_cast<size_t>(end - data.get());
      ASSERT_LE(delta_length, flc_pixel_data_bound(size));
      decoded = before.row;
      ASSERT_EQ(test_support::apply_word_delta(data.get(), delta_length, decoded.data(), 4096, 1), "")
          << "from " << before.name;
      EXPECT_EQ(decoded, r.row) << "from " << before.name;
      EXPECT_LE(delta_length, 2u + 2u + 17u * 2u + 4096u) << "never more than literals alone";
      std::printf(" %d/%zu", data[2] | data[3] << 8, delta_length);
      const auto delta_bytes = static_cast<uint32_t>(delta_length);
      EXPECT_LE(flc_word_delta_floor(before.row.data(), r.row.data(), size), delta_bytes) << "from " << before.name;
      EXPECT_EQ(flc_encode_word_delta_within(before.row.data(), r.row.data(), data.get(), size, delta_bytes), end)
          << "from " << before.name;
      EXPECT_EQ(flc_encode_word_delta_within(before.row.data(), r.row.data(), data.get(), size, delta_bytes - 1),
                nullptr)
          << "from " << before.name;
    }
    std::printf("\n");
  }
}

// Pictures of few values and few changes, where stretches and gaps are
// short and long by turns: the floors stay below what each form takes.
TEST(RowPacking, FloorsStayBelowBothFormsOfRandomPictures) {
  TestRowWorkspace workspace;
  std::mt19937 rng(11);
  for (int trial = 0; trial < 400; ++trial) {
    const FrameSize size{static_cast<int16_t>(2 * (1 + rng() % 300)), static_cast<int16_t>(1 + rng() % 6)};
    const auto pixels = static_cast<size_t>(size.pixels());
    const uint32_t values = 1 + rng() % 4, change = 1 + rng() % 8;
    Bytes before(pixels), after(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      before[i] = static_cast<uint8_t>(rng() % values);
      after[i] = rng() % change == 0 ? static_cast<uint8_t>(rng() % values) : before[i];
    }
    auto data = std::make_unique<uint8_t[]>(flc_pixel_data_bound(size));
    const auto byte_run_bytes = static_cast<uint32_t>(
        put_byte_run_below(after.data(), size.width, size.height, UINT32_MAX, data.get()) - data.get());
    const auto delta_bytes =
        static_cast<uint32_t>(flc_encode_word_delta(before.data(), after.data(), data.get(), size) - data.get());
    ASSERT_LE(byte_run_floor(after.data(), size.width, size.height), byte_run_bytes) << trial;
    ASSERT_LE(flc_word_delta_floor(before.data(), after.data(), size), delta_bytes) << trial;
  }
}

TEST(RowPacking, ChangesBetweenShortGapsAreJoinedWithin127Packets) {
  TestRowWorkspace workspace;
  // Every third word changed: 683 changed stretches in a row of 2,048
  // words, where one packet each would be 683 packets.
  const FrameSize size{4096, 1};
  Bytes old_row(4096, 0), new_row(4096, 0);
  for (int w = 0; w < 2048; w += 3) new_row[static_cast<size_t>(2 * w)] = static_cast<uint8_t>(1 + w % 200);
  auto data = std::make_unique<uint8_t[]>(flc_pixel_data_bound(size));
  uint8_t* end = flc_encode_word_delta(old_row.data(), new_row.data(), data.get(), size);
  const int packets = data[2] | data[3] << 8;
  EXPECT_LE(packets, 127);
  Bytes decoded = old_row;
  ASSERT_EQ(test_support::apply_word_delta(data.get(), static_cast<size_t>(end - data.get()), decoded.data(), 4096, 1),
            "");
  EXPECT_EQ(decoded, new_row);
}

}  // namespace
