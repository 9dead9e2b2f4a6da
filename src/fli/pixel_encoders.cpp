// Byte-run data (chunk type 15), for each row top to bottom:
//   u8 packet count, then packets, each a signed size byte n and data:
//     n = 3..127     one byte follows, repeated n times;
//     n = -1..-127   -n bytes follow as they are.
//   The packets of a row cover exactly its pixels.
//
// Line-compressed delta data (chunk type 12):
//   u16 rows skipped at the top, u16 rows that follow (first to last changed
//   row), then for each row a packet count byte and packets, each:
//     u8 skip (pixels left as they are), signed size byte n and data:
//       n = 1..127     n bytes follow as they are;
//       n = -1..-127   one byte follows, repeated -n times.
//   An unchanged row inside the range has packet count 0; what follows a
//   row's last packet stays as it is.
//
// Both blocks get one pad byte (0) when their length is odd.
#include "fli/pixel_encoders.h"

#include <algorithm>
#include <cstring>

#include "fli/chunk_layout.h"
#include "fli/row_packing.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int RUN_PIECE = 127;         // the largest size a signed size byte holds
constexpr int BYTE_RUN_MIN_RUN = 3;    // shorter runs cost more than a literal
constexpr int DELTA_MIN_RUN = 4;       // in the delta a run pays only from 4 pixels
constexpr int DELTA_AGREEMENT = 3;     // pixels that already agree end a literal
constexpr int DELTA_TAIL = 4;          // the last pixels of a row go as one literal
constexpr int MAX_SKIP = 255;

// Writes a literal stretch in pieces of at most 127 bytes.
uint8_t* flush_literal(const uint8_t* from, int length, uint8_t* out, int& packets) {
  while (length > 0) {
    int piece = std::min(length, RUN_PIECE);
    *out++ = signed_size(-piece);
    std::memcpy(out, from, static_cast<size_t>(piece));
    out += piece;
    from += piece;
    length -= piece;
    ++packets;
  }
  return out;
}

}  // namespace

int same_run(const uint8_t* pixels, int limit) {
  if (limit <= 0) return 0;
  int i = 1;
  while (i < limit && pixels[i] == pixels[0]) ++i;
  return i;
}

int equal_prefix(const uint8_t* a, const uint8_t* b, int limit) {
  int i = 0;
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

#if defined(__SSE2__)
namespace {

// Bit k set where a[k] == b[k], for the 16 bytes from a and b.
uint32_t equal_bits(const uint8_t* a, const uint8_t* b) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
}

// Bit k set where positions k .. k + minimum - 1 are all set in `bits`.
uint32_t all_of_window(uint32_t bits, int minimum) {
  uint32_t window = bits;
  for (int k = 1; k < minimum; ++k) window &= bits >> k;
  return window;
}

}  // namespace
#endif

// The scans look at sixteen positions at a time while the 32 bytes they load
// lie within the limit, and finish byte by byte; the answers are those of the
// byte loops.
int until_agreement(const uint8_t* old_pixels, const uint8_t* new_pixels, int length, int minimum) {
  int i = 0;
#if defined(__SSE2__)
  if (minimum >= 1 && minimum <= 16) {
    for (; i + 32 <= length; i += 16) {
      uint32_t eq = equal_bits(old_pixels + i, new_pixels + i) |
                    (equal_bits(old_pixels + i + 16, new_pixels + i + 16) << 16);
      uint32_t agree = all_of_window(eq, minimum) & 0xFFFF;
      if (agree) return i + __builtin_ctz(agree);
    }
  }
#endif
  for (; i < length; ++i) {
    int want = std::min(minimum, length - i);
    if (equal_prefix(old_pixels + i, new_pixels + i, want) == want) return i;
  }
  return length;
}

int find_run(const uint8_t* pixels, int length, int minimum) {
  int i = 0;
#if defined(__SSE2__)
  // A run of the minimum starts where the minimum - 1 neighbours that follow
  // each equal the pixel before them; the first such place begins a run.
  if (minimum >= 2 && minimum <= 16) {
    for (; i + 33 <= length; i += 16) {
      uint32_t next = equal_bits(pixels + i, pixels + i + 1) |
                      (equal_bits(pixels + i + 16, pixels + i + 17) << 16);
      uint32_t starts = all_of_window(next, minimum - 1) & 0xFFFF;
      if (starts) return i + __builtin_ctz(starts);
    }
  }
#endif
  while (i < length) {
    int run = same_run(pixels + i, length - i);
    if (run >= minimum) return i;
    i += run;  // no run of the minimum can start inside a shorter one
  }
  return length;
}

uint8_t* encode_byte_run_line(const uint8_t* row, uint8_t* destination, int width) {
  uint8_t* out = destination + 1;
  int packets = 0;
  int x = 0;
  int literal_start = 0;
  while (true) {
    int left = width - x;
    if (left < BYTE_RUN_MIN_RUN) {
      out = flush_literal(row + literal_start, width - literal_start, out, packets);
      break;
    }
    int run = same_run(row + x, std::min(left, RUN_PIECE));
    if (run >= BYTE_RUN_MIN_RUN) {
      out = flush_literal(row + literal_start, x - literal_start, out, packets);
      *out++ = signed_size(run);
      *out++ = row[x];
      ++packets;
      x += run;
      literal_start = x;
    } else {
      ++x;
    }
  }
  *destination = static_cast<uint8_t>(packets);
  return out;
}

uint8_t* encode_byte_run(const uint8_t* pixels, uint8_t* destination, int width, int height, ByteRunLine line) {
  uint8_t* out = destination;
  for (int y = 0; y < height; ++y) {
    out = line(pixels + static_cast<size_t>(y) * width, out, width);
    if (out - destination >= ENCODER_GIVE_UP_BYTES) return nullptr;
  }
  return pad_even(destination, out);
}

uint8_t* encode_delta_line(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination,
                           int width) {
  uint8_t* out = destination + 1;
  int packets = 0;
  int x = 0;
  int n = width;
  while (n > 0) {
    int s = equal_prefix(old_row + x, new_row + x, n);
    n -= s;
    if (n == 0) break;  // the unchanged end of the row needs no packet
    // A skip byte holds 255 at most: longer skips carry one unchanged pixel
    // as a literal to get past.
    while (s > MAX_SKIP) {
      *out++ = MAX_SKIP;
      *out++ = 1;
      *out++ = new_row[x + MAX_SKIP];
      ++packets;
      x += MAX_SKIP + 1;
      s -= MAX_SKIP + 1;
    }
    *out++ = static_cast<uint8_t>(s);
    x += s;
    ++packets;
    if (n <= DELTA_TAIL) {
      *out++ = signed_size(n);
      std::memcpy(out, new_row + x, static_cast<size_t>(n));
      out += n;
      break;
    }
    int window = std::min(n, RUN_PIECE);
    int run = same_run(new_row + x, window);
    if (run >= DELTA_MIN_RUN) {
      int d = until_agreement(old_row + x, new_row + x, run, DELTA_MIN_RUN);
      if (d < run) run = d;
      *out++ = signed_size(-run);
      *out++ = new_row[x];
      x += run;
      n -= run;
    } else {
      int d = until_agreement(old_row + x, new_row + x, window, DELTA_AGREEMENT);
      int literal = find_run(new_row + x, d, DELTA_MIN_RUN);
      *out++ = signed_size(literal);
      std::memcpy(out, new_row + x, static_cast<size_t>(literal));
      out += literal;
      x += literal;
      n -= literal;
    }
  }
  *destination = static_cast<uint8_t>(packets);
  return out;
}

uint8_t* encode_packed_delta_line(const uint8_t* old_row, const uint8_t* new_row, uint8_t* destination, int width) {
  int packets = 0;
  uint8_t* end = put_packed_delta_packets(old_row, new_row, destination + 1, width, RowForm{1, MAX_SKIP}, &packets);
  *destination = static_cast<uint8_t>(packets);
  return end;
}

uint8_t* encode_delta(const uint8_t* old_pixels, const uint8_t* new_pixels, uint8_t* destination,
                      int width, int height, DeltaLine line) {
  auto row = [width](const uint8_t* pixels, int y) { return pixels + static_cast<size_t>(y) * width; };
  int skip = 0;
  while (skip < height && rows_equal(row(old_pixels, skip), row(new_pixels, skip), width)) ++skip;
  if (skip == height) return destination;

  uint8_t* rows_start = destination + 4;
  uint8_t* out = rows_start;
  int last = 0;
  for (int i = 1; i <= height - skip; ++i) {
    int y = skip + i - 1;
    if (rows_equal(row(old_pixels, y), row(new_pixels, y), width)) {
      *out++ = 0;
    } else {
      out = line(row(old_pixels, y), row(new_pixels, y), out, width);
      last = i;
    }
    if (out - rows_start >= ENCODER_GIVE_UP_BYTES) return nullptr;
  }
  out -= height - skip - last;  // the unchanged rows after the last change are not sent
  put_u16(destination, skip);
  put_u16(destination + 2, last);
  return pad_even(destination, out);
}
