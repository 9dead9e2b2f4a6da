// Byte-run data (chunk type 15), for each row top to bottom:
//   u8 packet count (1..255), then packets, each a signed size byte n and data:
//     n = 1..127     one byte follows, repeated n times;
//     n = -1..-127   -n bytes follow as they are.
//   The packets of a row cover exactly its pixels; none crosses a row end.
//
// Word-oriented delta (chunk type 7), the width being even:
//   u16 rows that carry a packet count, then for each changed row, top to
//   bottom: a u16 of -k (top bits 11) when k unchanged rows come before it,
//   then u16 packet count (below 0x4000), then packets, each:
//     u8 skip (pixels left as they are, even here), signed size byte n, data:
//       n = 1..127     n words (2n bytes) follow as they are;
//       n = -1..-127   one word follows, repeated -n times.
//   Rows after the last changed one are not mentioned.
//
// 8-bit palette (chunk type 4):
//   u16 packet count, packets of u8 skip, u8 count (0 for 256), count x 3
//   bytes red, green, blue, 0..255.
//
// Every block gets one pad byte (0) when its length is odd.
#include "fli/flc_encoders.h"

#include <algorithm>
#include <cstring>

#include "fli/little_endian.h"
#include "fli/pixel_encoders.h"

namespace {

constexpr int RUN_PIECE = 127;   // the largest size a signed size byte holds
// Runs shorter than this cost more than a literal. Rows whose packets
// would pass the byte count are encoded again with longer runs only, and
// at the last step with no runs at all: 4,096 pixels of literals are 33 packets.
constexpr int BYTE_RUN_MIN_RUNS[] = {BYTE_RUN_MIN_RUN, 16, 64, RUN_PIECE + 1};
// Words a skip byte holds: 254 pixels, so that packets stay on even pixels.
constexpr int MAX_SKIP_WORDS = 127;
// A run of the delta pays from two words at a packet's start; within a
// literal, from three. Two words that agree with the old row end a literal.
constexpr int DELTA_MIN_RUN = 2;
constexpr int DELTA_RUN_IN_LITERAL = 3;
constexpr int DELTA_AGREEMENT = 2;

uint8_t signed_size(int n) { return static_cast<uint8_t>(static_cast<int8_t>(n)); }

uint8_t* pad_even(const uint8_t* start, uint8_t* end) {
  if ((end - start) & 1) *end++ = 0;
  return end;
}

bool same_entry(const Rgb8& a, const Rgb8& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Word w of a row: pixels 2w and 2w + 1.
uint16_t word_at(const uint8_t* row, int w) {
  uint16_t value;
  std::memcpy(&value, row + 2 * w, 2);
  return value;
}

// Words from `from` on that old and new hold alike, up to `end`.
int equal_words(const uint8_t* old_row, const uint8_t* new_row, int from, int end) {
  int w = from;
  while (w + 4 <= end) {
    uint64_t a, b;
    std::memcpy(&a, old_row + 2 * w, 8);
    std::memcpy(&b, new_row + 2 * w, 8);
    if (a != b) break;
    w += 4;
  }
  while (w < end && word_at(old_row, w) == word_at(new_row, w)) ++w;
  return w - from;
}

int same_words(const uint8_t* row, int from, int limit) {
  const uint16_t first = word_at(row, from);
  int n = 1;
  while (n < limit && word_at(row, from + n) == first) ++n;
  return n;
}

// Whether the old row already shows the new one on DELTA_AGREEMENT words
// from w on (or on all that is left of the row).
bool agrees_from(const uint8_t* old_row, const uint8_t* new_row, int w, int words) {
  const int end = std::min(words, w + DELTA_AGREEMENT);
  for (int k = w; k < end; ++k)
    if (word_at(old_row, k) != word_at(new_row, k)) return false;
  return true;
}

bool run_starts(const uint8_t* new_row, int w, int words) {
  if (w + DELTA_RUN_IN_LITERAL > words) return false;
  const uint16_t first = word_at(new_row, w);
  for (int k = 1; k < DELTA_RUN_IN_LITERAL; ++k)
    if (word_at(new_row, w + k) != first) return false;
  return true;
}

}  // namespace

uint32_t flc_pixel_data_bound(FrameSize size) {
  // A row of either encoding takes at most about a byte a pixel: a packet
  // of n bytes of data covers at least n pixels, save the odd short literal
  // between runs, one packet header in 127 pixels, and the row's own words.
  const uint32_t width = static_cast<uint32_t>(size.width);
  const uint32_t row = width + 4 * (width / RUN_PIECE + 2) + 8;
  return row * static_cast<uint32_t>(size.height) + 8;
}

uint8_t* flc_encode_byte_run_line(const uint8_t* row, uint8_t* destination, int width) {
  uint8_t* out = destination;
  for (int min_run : BYTE_RUN_MIN_RUNS) {
    int packets = 0;
    out = encode_byte_run_line(row, destination, width, min_run, &packets);
    if (packets <= FLC_MAX_ROW_PACKETS) break;
  }
  return out;
}

uint8_t* flc_encode_byte_run(const uint8_t* pixels, uint8_t* destination, FrameSize size) {
  uint8_t* out = destination;
  for (int y = 0; y < size.height; ++y)
    out = flc_encode_byte_run_line(pixels + static_cast<size_t>(y) * size.width, out, size.width);
  return pad_even(destination, out);
}

uint8_t* flc_encode_word_delta_line(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                                    int width, int* packet_count) {
  const int words = width / 2;
  uint8_t* out = destination;
  int packets = 0;
  int w = 0;
  while (true) {
    int skip = equal_words(old_row, new_row, w, words);
    if (w + skip == words) break;   // the unchanged end of the row needs no packet
    // A longer skip carries one unchanged word as a literal to get past.
    while (skip > MAX_SKIP_WORDS) {
      *out++ = 2 * MAX_SKIP_WORDS;
      *out++ = 1;
      std::memcpy(out, new_row + 2 * (w + MAX_SKIP_WORDS), 2);
      out += 2;
      ++packets;
      w += MAX_SKIP_WORDS + 1;
      skip -= MAX_SKIP_WORDS + 1;
    }
    *out++ = static_cast<uint8_t>(2 * skip);
    w += skip;
    ++packets;
    const int window = std::min(words - w, RUN_PIECE);
    int run = same_words(new_row, w, window);
    if (run >= DELTA_MIN_RUN) {
      // Cut short where the old row already shows the rest.
      for (int k = 1; k < run; ++k) {
        if (agrees_from(old_row, new_row, w + k, words)) {
          run = k;
          break;
        }
      }
      *out++ = signed_size(-run);
      std::memcpy(out, new_row + 2 * w, 2);
      out += 2;
      w += run;
    } else {
      int literal = 1;
      while (literal < window && !agrees_from(old_row, new_row, w + literal, words) &&
             !run_starts(new_row, w + literal, words))
        ++literal;
      *out++ = signed_size(literal);
      std::memcpy(out, new_row + 2 * w, static_cast<size_t>(2 * literal));
      out += 2 * literal;
      w += literal;
    }
  }
  *packet_count = packets;
  return out;
}

uint8_t* flc_encode_word_delta(const uint8_t* old_pixels, const uint8_t* new_pixels, uint8_t* destination,
                               FrameSize size) {
  const auto width = static_cast<size_t>(size.width);
  uint8_t* out = destination + 2;
  uint32_t rows = 0;
  int skipped = 0;
  for (int y = 0; y < size.height; ++y) {
    const uint8_t* old_row = old_pixels + y * width;
    const uint8_t* new_row = new_pixels + y * width;
    if (std::memcmp(old_row, new_row, width) == 0) {
      ++skipped;
      continue;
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
  return pad_even(destination, out);
}

uint8_t* flc_encode_colour_full(const Rgb8* palette, uint8_t* destination) {
  uint8_t* out = append_u16(destination, 1);
  *out++ = 0;
  *out++ = 0;   // 256 entries
  std::memcpy(out, palette, 3 * PALETTE_ENTRIES);
  return out + 3 * PALETTE_ENTRIES;
}

uint8_t* flc_encode_colour_delta(const Rgb8* old_palette, const Rgb8* new_palette, uint8_t* destination) {
  int first = 0;
  while (first < PALETTE_ENTRIES && same_entry(old_palette[first], new_palette[first])) ++first;
  if (first == PALETTE_ENTRIES) return destination;
  int last = PALETTE_ENTRIES - 1;
  while (same_entry(old_palette[last], new_palette[last])) --last;
  // One packet over the whole changed range, unchanged entries within it
  // included: two players mishandle a second packet.
  const int count = last - first + 1;
  uint8_t* out = append_u16(destination, 1);
  *out++ = static_cast<uint8_t>(first);
  *out++ = static_cast<uint8_t>(count & 0xFF);   // 256 is written as 0
  std::memcpy(out, new_palette + first, static_cast<size_t>(3 * count));
  return pad_even(destination, out + 3 * count);
}
