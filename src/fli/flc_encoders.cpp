// Byte-run data (chunk type 15), for each row top to bottom:
//   u8 packet count (1..127), then packets, each a signed size byte n and data:
//     n = 1..127     one byte follows, repeated n times;
//     n = -1..-127   -n bytes follow as they are.
//   The packets of a row cover exactly its pixels; none crosses a row end.
//
// Word-oriented delta (chunk type 7), the width being even:
//   u16 rows that carry a packet count, then for each changed row, top to
//   bottom: a u16 of -k (top bits 11) when k unchanged rows come before it,
//   then u16 packet count (1..127: one player reads the word's low byte
//   as signed, and takes 128 and more for a line skip), then packets, each:
//     u8 skip (pixels left as they are, even here), signed size byte n, data:
//       n = 1..127     n words (2n bytes) follow as they are;
//       n = -1..-127   one word follows, repeated -n times.
//   Rows after the last changed one are not mentioned. Each row's packets
//   are those of the fewest bytes (row_packing.h).
//
// Every block gets one pad byte (0) when its length is odd.
#include "fli/flc_encoders.h"

#include <algorithm>
#include <cstring>

#include "fli/chunk_layout.h"
#include "fli/row_packing.h"

namespace {

// Words a skip byte holds: 254 pixels, so that packets stay on even pixels.
constexpr RowForm WORD_DELTA_ROW{2, 127};

}  // namespace

uint32_t flc_pixel_data_bound(FrameSize size) {
  // A packet's data is never more bytes than the pixels it covers, and a
  // row has at most ROW_MAX_PACKETS packets of two header bytes, one per
  // pixel at most; then the row's own words.
  const uint32_t width = static_cast<uint32_t>(size.width);
  const uint32_t row = width + 2 * std::min<uint32_t>(width, ROW_MAX_PACKETS) + 8;
  return row * static_cast<uint32_t>(size.height) + 8;
}

uint8_t* flc_encode_byte_run_line(const uint8_t* row, uint8_t* destination, int width) {
  return put_packed_byte_run_line(row, destination, width);
}

uint8_t* flc_encode_byte_run(const uint8_t* pixels, uint8_t* destination, FrameSize size) {
  uint8_t* out = destination;
  for (int y = 0; y < size.height; ++y)
    out = flc_encode_byte_run_line(pixels + static_cast<size_t>(y) * size.width, out, size.width);
  return pad_even(destination, out);
}

uint8_t* flc_encode_word_delta_line(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                                    int width, int* packet_count) {
  return put_packed_delta_packets(old_row, new_row, destination, width, WORD_DELTA_ROW, packet_count);
}

namespace {

// A changed row takes its count word, a skip and size for each packet, at
// least one packet for each 127 changed words (a packet's data covers 127
// at most), and the data of a word at least for each stretch of equal
// words that holds a changed one (a run repeats one word; a literal sends
// each word): here those whose first word changed. Counted without a
// branch on the pixels, which a noisy row would mispredict.
uint32_t word_delta_row_floor(const uint8_t* old_row, const uint8_t* new_row, int width) {
  auto word = [](const uint8_t* row, int x) { return static_cast<uint32_t>(row[x] | row[x + 1] << 8); };
  uint32_t changed = word(old_row, 0) != word(new_row, 0);
  uint32_t stretches = changed;
  for (int x = 2; x < width; x += 2) {
    const bool differs = word(old_row, x) != word(new_row, x);
    changed += differs;
    stretches += (word(new_row, x) != word(new_row, x - 2)) & differs;
  }
  const uint32_t packets = std::max<uint32_t>(1, (changed + ROW_PIECE - 1) / ROW_PIECE);
  return 2 + 2 * packets + 2 * stretches;
}

}  // namespace

uint32_t flc_word_delta_floor(const uint8_t* old_pixels, const uint8_t* new_pixels, FrameSize size) {
  const auto width = static_cast<size_t>(size.width);
  uint32_t bytes = 2;   // the row count
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* old_row = old_pixels + y * width;
    const uint8_t* new_row = new_pixels + y * width;
    if (!rows_equal(old_row, new_row, size.width)) bytes += word_delta_row_floor(old_row, new_row, size.width);
  }
  return bytes;
}

uint8_t* flc_encode_word_delta_within(const uint8_t* old_pixels, const uint8_t* new_pixels, uint8_t* destination,
                                      FrameSize size, uint32_t limit) {
  const auto width = static_cast<size_t>(size.width);
  const bool bounded = limit != UINT32_MAX;
  uint32_t floor_left = bounded ? flc_word_delta_floor(old_pixels, new_pixels, size) - 2 : 0;
  uint8_t* out = destination + 2;
  uint32_t rows = 0;
  int skipped = 0;
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* old_row = old_pixels + y * width;
    const uint8_t* new_row = new_pixels + y * width;
    if (rows_equal(old_row, new_row, size.width)) {
      ++skipped;
      continue;
    }
    if (bounded) {
      if (static_cast<uint32_t>(out - destination) + floor_left > limit) return nullptr;
      floor_left -= word_delta_row_floor(old_row, new_row, size.width);
    }
    if (skipped > 0) out = append_u16(out, static_cast<uint32_t>(-skipped) & 0xFFFF);
    skipped = 0;
    uint8_t* count = out;
    int packets = 0;
    out = flc_encode_word_delta_line(old_row, new_row, out + 2, size.width, &packets);
    put_u16(count, static_cast<uint32_t>(packets));
    ++rows;
  }
  if (rows == 0) {
    // Nothing changed. A chunk of only the row count (zero) is 8 bytes, and
    // Pillow refuses a frame whose last chunk is shorter than 10: the first
    // row with no packets says the same in 10.
    out = append_u16(out, 0);
    rows = 1;
  }
  put_u16(destination, rows);
  out = pad_even(destination, out);
  return static_cast<uint32_t>(out - destination) <= limit ? out : nullptr;
}

uint8_t* flc_encode_word_delta(const uint8_t* old_pixels, const uint8_t* new_pixels, uint8_t* destination,
                               FrameSize size) {
  return flc_encode_word_delta_within(old_pixels, new_pixels, destination, size, UINT32_MAX);
}
