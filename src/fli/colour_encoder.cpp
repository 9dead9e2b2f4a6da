// Colour chunk data (chunk type 11; FLC's type 4 the same in 8 bits):
//   u16 packet count, then packets, each:
//     u8 skip    entries left as they are (the entry index moves on by it)
//     u8 count   entries that follow, 1..255, and 0 for 256
//     count x 3 bytes red, green, blue (0..63, or 0..255 in an FLC) in index order
//   One pad byte (0) follows when the length is odd.
// Every packet after the first skips at least one entry, since a changed
// stretch ends at an unchanged one; the range form is a single packet.
#include "fli/colour_encoder.h"

#include <cstring>

#include "fli/chunk_layout.h"
#include "fli/pixel_encoders.h"

namespace {

constexpr int ENTRY_BYTES = 3;

bool entry_equal(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

uint8_t* encode_colour_full(const uint8_t* palette, uint8_t* destination) {
  uint8_t* out = append_u16(destination, 1);
  *out++ = 0;  // skip
  *out++ = 0;  // count: 256
  std::memcpy(out, palette, 256 * ENTRY_BYTES);
  return out + 256 * ENTRY_BYTES;
}

uint8_t* encode_colour_delta(const uint8_t* old_palette, const uint8_t* new_palette,
                             uint8_t* destination, int entries) {
  const int total = entries * ENTRY_BYTES;
  if (std::memcmp(old_palette, new_palette, static_cast<size_t>(total)) == 0) return destination;

  uint8_t* out = destination + 2;
  int packets = 0;
  int entry = 0;
  int bytes_left = total;
  while (true) {
    // An entry with only some components equal is a changed entry.
    const int offset = entry * ENTRY_BYTES;
    int skip = equal_prefix(old_palette + offset, new_palette + offset, bytes_left) / ENTRY_BYTES;
    bytes_left -= skip * ENTRY_BYTES;
    if (bytes_left == 0) break;
    *out++ = static_cast<uint8_t>(skip);
    entry += skip;
    ++packets;

    int count = 0;
    while (entry + count < entries &&
           !entry_equal(old_palette + (entry + count) * ENTRY_BYTES,
                        new_palette + (entry + count) * ENTRY_BYTES))
      ++count;
    *out++ = static_cast<uint8_t>(count & 0xFF);  // 256 is written as 0
    std::memcpy(out, new_palette + entry * ENTRY_BYTES, static_cast<size_t>(count) * ENTRY_BYTES);
    out += count * ENTRY_BYTES;
    entry += count;
    bytes_left -= count * ENTRY_BYTES;
    if (bytes_left == 0) break;
  }
  put_u16(destination, packets);
  return pad_even(destination, out);
}

uint8_t* encode_colour_range(const uint8_t* old_palette, const uint8_t* new_palette, uint8_t* destination) {
  int first = 0;
  while (first < 256 && entry_equal(old_palette + first * ENTRY_BYTES, new_palette + first * ENTRY_BYTES)) ++first;
  if (first == 256) return destination;
  int last = 255;
  while (entry_equal(old_palette + last * ENTRY_BYTES, new_palette + last * ENTRY_BYTES)) --last;
  const int count = last - first + 1;
  uint8_t* out = append_u16(destination, 1);
  *out++ = static_cast<uint8_t>(first);
  *out++ = static_cast<uint8_t>(count & 0xFF);   // 256 is written as 0
  std::memcpy(out, new_palette + first * ENTRY_BYTES, static_cast<size_t>(count) * ENTRY_BYTES);
  out += count * ENTRY_BYTES;
  return pad_even(destination, out);
}
