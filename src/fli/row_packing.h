// The packets of one row of a pixel chunk, laid out for the fewest bytes.
// Every row form of the animation files is a series of packets that each
// may skip units left as they are (in a delta) and then carry a run (one
// unit repeated) or a literal (units as they are) of 1 to 127 units. The
// packer finds the series of the fewest bytes: where an unchanged gap is
// bridged by sending its units again, where equal units go as a run, where
// a literal goes on through them; and keeps the packet count within a limit
// (players read the count through a signed byte: 127).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The largest run, literal or packet count a signed byte holds.
constexpr int ROW_PIECE = 127;
constexpr int ROW_MAX_PACKETS = 127;

struct RowForm {
  int unit_bytes;   // 1: a pixel; 2: a word of two pixels
  int max_skip;     // units a packet may skip; 0 where the packets cover the row (byte-run)
  // Bytes before each packet's data: the size byte, and the skip byte of a delta.
  int packet_header() const { return max_skip > 0 ? 2 : 1; }
};

struct RowPacket {
  int skip;     // units left as they are before the data
  int length;   // units the data covers, 1..ROW_PIECE
  bool run;     // one unit repeated, or length units as they are
};

// The memory the packers work in, carved from a block the caller holds
// (the tail of the compression buffer), so that nothing is allocated while
// a frame is built: rows of up to `units` units, pictures of up to `rows`
// rows. While a RowWorkspaceScope lasts, the packers of its thread work in
// its workspace; every packer below needs one.
struct RowWorkspace {
  static uint32_t bytes_for(int units, int rows);
  RowWorkspace(uint8_t* memory, int units, int rows);
  int units, rows;
  // The cheapest ways to each unit position of a row, for two prices:
  // best[i] ends a packet's data at i (from data_start[i], a run or not);
  // gap[m] is the cheapest best[j] a skip from j reaches m by (skip_start[m]).
  struct Steps {
    int64_t* best;
    int64_t* gap;
    int32_t* data_start;
    int32_t* skip_start;
    uint8_t* run;
    int end;
    int64_t key;
  } steps[2];
  struct WindowEntry {
    int64_t key;
    int32_t at;
  };
  WindowEntry* windows[3];
  uint16_t* old_units;
  uint16_t* new_units;
  RowPacket* packets;        // one row's
  int8_t* plan_sizes;        // a picture's byte-run rows: each packet's signed size
  uint32_t* plan_rows_end;   // where each row's sizes end
  uint32_t* row_floors;      // fewer bytes than each row's packets can take
  int64_t last_price[4] = {1, 1, 1, 1};   // the price the last row of each form took
};
class RowWorkspaceScope {
 public:
  explicit RowWorkspaceScope(RowWorkspace* workspace);
  ~RowWorkspaceScope();
  RowWorkspaceScope(const RowWorkspaceScope&) = delete;
  RowWorkspaceScope& operator=(const RowWorkspaceScope&) = delete;

 private:
  RowWorkspace* outer_;
};

// The packets that turn old into new (old null: a row on its own, every unit
// sent), fewest bytes first and, among series of the same bytes, fewest
// packets; at most max_packets. Returns the packets' bytes (their data and
// headers, not the row's count). packets, when given, gets them.
int pack_row(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
             std::vector<RowPacket>* packets, int max_packets = ROW_MAX_PACKETS);
// The same into the workspace's packets; returns their number, *bytes their bytes.
int pack_row_here(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
                  int max_packets, int* bytes);

// A byte-run row (chunk type 15) of the fewest bytes: a count byte, then
// each packet's signed size (n > 0: a run, one byte follows; n < 0: -n bytes
// follow) and data. Returns the end.
uint8_t* put_packed_byte_run_line(const uint8_t* row, uint8_t* destination, int width);

// The picture's packed byte-run rows, padded to an even length, when they
// take fewer bytes than limit: the end. Null, nothing written, otherwise.
uint8_t* put_byte_run_below(const uint8_t* pixels, int width, int height, uint32_t limit, uint8_t* destination);
// The same in two steps: the rows planned in the workspace, and their bytes
// (padded) returned when fewer than limit, 0 otherwise; then the plan
// written, the picture the same, while no other packing has run since.
uint32_t plan_byte_run_below(const uint8_t* pixels, int width, int height, uint32_t limit);
uint8_t* put_byte_run_plan(const uint8_t* pixels, int width, int height, uint8_t* destination);
// Fewer bytes than the picture's packed byte-run rows can take, found in a
// pass over its pixels: for choosing which form to pack first, and to stop
// packing one that can no longer be the smaller.
uint32_t byte_run_floor(const uint8_t* pixels, int width, int height);

// A delta row's packets of the fewest bytes, each a skip byte (in pixels),
// a signed size (n > 0: n units follow; n < 0: one unit, repeated -n times)
// and data; without the row's packet count. form.unit_bytes: 1 for the
// FLI's delta, 2 for the FLC's word delta. *packet_count gets their number.
uint8_t* put_packed_delta_packets(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                                  int width, const RowForm& form, int* packet_count);
