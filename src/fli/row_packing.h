// The packets of one row of a pixel chunk, laid out for the fewest bytes.
// Every row form of the animation files is a series of packets that each
// may skip units left as they are (in a delta) and then carry a run (one
// unit repeated) or a literal (units as they are) of 1 to 127 units. The
// packer finds the series of the fewest bytes: where an unchanged gap is
// bridged by sending its units again, where equal units go as a run, where
// a literal goes on through them; and keeps the packet count within a limit
// (players read the count through a signed byte: 127).
#pragma once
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

// Units of a row: its pixels, or its words (two pixels, the first the low byte).
std::vector<uint16_t>& row_units(const uint8_t* row, int width, int unit_bytes, std::vector<uint16_t>& units);

// The packets that turn old into new (old null: a row on its own, every unit
// sent), fewest bytes first and, among series of the same bytes, fewest
// packets; at most max_packets. Returns the packets' bytes (their data and
// headers, not the row's count). packets, when given, gets them.
int pack_row(const uint16_t* old_units, const uint16_t* new_units, int count, const RowForm& form,
             std::vector<RowPacket>* packets, int max_packets = ROW_MAX_PACKETS);

// A byte-run row (chunk type 15) of the fewest bytes: a count byte, then
// each packet's signed size (n > 0: a run, one byte follows; n < 0: -n bytes
// follow) and data. Returns the end.
uint8_t* put_packed_byte_run_line(const uint8_t* row, uint8_t* destination, int width);

// The byte-run rows of a picture, packed: each row's packets, kept to be
// written once the frame's form is chosen.
struct ByteRunPlan {
  std::vector<RowPacket> packets;
  std::vector<uint32_t> rows_end;   // where each row's packets end in packets
  uint32_t bytes = 0;               // the rows' bytes, their count bytes included
};
// The rows of a width x height picture planned from the top, until their
// bytes reach stop (then plan.bytes >= stop and the plan is not whole).
void plan_byte_run(const uint8_t* pixels, int width, int height, uint32_t stop, ByteRunPlan& plan);
// The whole plan written as byte-run rows. Returns the end (no pad).
uint8_t* put_byte_run_plan(const ByteRunPlan& plan, const uint8_t* pixels, int width, uint8_t* destination);
// The picture's packed byte-run rows, padded to an even length, when they
// take fewer bytes than limit: the end. Null, nothing written, otherwise.
uint8_t* put_byte_run_below(const uint8_t* pixels, int width, int height, uint32_t limit, uint8_t* destination);

// A delta row's packets of the fewest bytes, each a skip byte (in pixels),
// a signed size (n > 0: n units follow; n < 0: one unit, repeated -n times)
// and data; without the row's packet count. unit_bytes: 1 for the FLI's
// delta, 2 for the FLC's word delta. *packet_count gets their number.
uint8_t* put_packed_delta_packets(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                                  int width, int unit_bytes, int max_skip, int* packet_count);
