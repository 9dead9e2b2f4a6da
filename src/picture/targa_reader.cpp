// The Targa reader: one true-colour picture open at a time.
//
// File layout (little-endian):
//   0   u8   ID length            the ID field follows the header; skipped
//   1   u8   colour map type      nonzero: a colour map follows the ID; skipped
//   2   u8   image type           2 raw true colour, 10 run-length true colour
//   3   u16  first map entry      unused
//   5   u16  colour map length    entries, for skipping
//   7   u8   map entry size       bits an entry, for skipping
//   8   i16  X origin, 10 i16 Y origin: where the preview sits on the screen
//   12  i16  width, 14 i16 height
//   16  u8   pixel depth          16, 24 or 32
//   17  u8   descriptor           0xC0 interleave (refused); 0x20 top line first;
//                                 0x0F alpha bits a pixel
//   18       ID field, colour map, then the pixel lines
// Pixels: 16 bits  word  x rrrrr ggggg bbbbb  (components doubled to 0..62)
//         24 bits  blue, green, red           (each >> 2)
//         32 bits  blue, green, red, alpha
// Alpha is read only for transparent pixels (/T), and only when the
// descriptor declares alpha bits: writers that declare none leave anything
// in the fourth byte or the top bit (ffmpeg's 16-bit files hold 0 there),
// so such a picture is opaque. A 16-bit pixel's top bit is then 1 opaque,
// 0 transparent.
// Run-length packets: header h; h & 0x80: one pixel repeated (h & 0x7F) + 1
// times; otherwise h + 1 raw pixels. Packets run across line ends: what a
// packet puts past the end of a line waits in the spill area behind it (the
// carry) and starts the next line.
#include "picture/targa_reader.h"

#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORVEX_X86 1
#endif

#include "files/file_layer.h"
#include "memory/arena.h"
#include "stage/report.h"

namespace {

constexpr int TARGA_HEADER_BYTES = 18;
// Widths and heights are signed 16-bit numbers everywhere in the program.
constexpr uint32_t TARGA_MAX_SIDE = 32767;
// A line is read with one signed 16-bit count.
constexpr uint32_t TARGA_MAX_LINE_BYTES = 32767;
// Room behind a line for the tail of a packet that runs past its end: a
// packet is at most 128 pixels, so at most 127 of them spill.
constexpr int32_t TARGA_SPILL_PIXELS = 130;
// The picture is read from end to end twice a frame: larger system reads
// than the streams' usual 2,048 bytes cost a third of the time.
constexpr int16_t TARGA_STREAM_BYTES = 16384;
constexpr int TARGA_RLE = 10;
constexpr int TARGA_RAW = 2;

struct TargaHeader {
  uint8_t id_length;
  uint8_t colour_map_type;
  uint8_t image_type;
  uint16_t first_map_entry;
  uint16_t colour_map_length;
  uint8_t map_entry_size;
  int16_t x_origin;
  int16_t y_origin;
  uint16_t width;
  uint16_t height;
  uint8_t pixel_depth;
  uint8_t descriptor;
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void decode_header(const uint8_t* b, TargaHeader* h) {
  h->id_length = b[0];
  h->colour_map_type = b[1];
  h->image_type = b[2];
  h->first_map_entry = le16(b + 3);
  h->colour_map_length = le16(b + 5);
  h->map_entry_size = b[7];
  h->x_origin = static_cast<int16_t>(le16(b + 8));
  h->y_origin = static_cast<int16_t>(le16(b + 10));
  h->width = le16(b + 12);
  h->height = le16(b + 14);
  h->pixel_depth = b[16];
  h->descriptor = b[17];
}

void report_reader_truncated(const TargaReader& reader) { report_truncated(reader.name.c_str()); }

// The header checks, in the order the user learns of them. Sizes are checked
// before anything is allocated from them.
int check_header(TargaReader& reader, const TargaHeader& h) {
  switch (h.pixel_depth) {
    case 16: reader.bytes_per_pixel = 2; break;
    case 24: reader.bytes_per_pixel = 3; break;
    case 32: reader.bytes_per_pixel = 4; break;
    default: {
      static const char* const lines[] = {"This file doesn't seem to be", "Targa compatable.  It isn't",
                                          "16, 24, or 32 bit a pixel.", nullptr};
      report_lines(lines);
      return 0;
    }
  }
  if (h.image_type != TARGA_RAW && h.image_type != TARGA_RLE) {
    report_message("Unknown compression type");
    return 0;
  }
  if (h.descriptor & 0xC0) {
    report_message("Sorry, can't deal with Interleave");
    return 0;
  }
  if (h.width > TARGA_MAX_SIDE || h.height > TARGA_MAX_SIDE) {
    const char* const lines[] = {reader.name.c_str(), "Picture too large: width and height",
                                 "must be at most 32767 pixels.", nullptr};
    report_lines(lines);
    return 0;
  }
  const uint32_t line_bytes = static_cast<uint32_t>(h.width) * static_cast<uint32_t>(reader.bytes_per_pixel);
  if (line_bytes > TARGA_MAX_LINE_BYTES) {
    const char* const lines[] = {reader.name.c_str(), "Picture lines too long: a line",
                                 "must be below 32768 bytes.", nullptr};
    report_lines(lines);
    return 0;
  }
  reader.width = static_cast<int16_t>(h.width);
  reader.height = static_cast<int16_t>(h.height);
  reader.line_bytes = static_cast<int32_t>(line_bytes);
  reader.compressed = h.image_type == TARGA_RLE;
  reader.bottom_up = (h.descriptor & 0x20) == 0;
  return 1;
}

int allocate_buffers(TargaReader& reader) {
  const uint32_t line_size = static_cast<uint32_t>(reader.width + TARGA_SPILL_PIXELS) *
                             static_cast<uint32_t>(reader.bytes_per_pixel);
  reader.line = static_cast<uint8_t*>(Lbegmem(line_size));
  if (!reader.line) return 0;
  for (auto& component : reader.component_line) {
    component = static_cast<uint8_t*>(Lbegmem(static_cast<uint32_t>(reader.width)));
    if (!component) return 0;
  }
  reader.alpha_line = static_cast<uint8_t*>(Lbegmem(static_cast<uint32_t>(reader.width)));
  return reader.alpha_line != nullptr;
}

int32_t compute_pixel_offset(const TargaHeader& h) {
  int32_t offset = TARGA_HEADER_BYTES + h.id_length;
  if (h.colour_map_type != 0) offset += ((h.map_entry_size + 7) / 8) * static_cast<int32_t>(h.colour_map_length);
  return offset;
}

int read_raw_line(TargaReader& reader) {
  const int16_t wanted = static_cast<int16_t>(reader.line_bytes);
  if (buffered_read(&reader.stream, reader.line, wanted) < wanted) {
    report_reader_truncated(reader);
    return 0;
  }
  return 1;
}

// Every packet starts inside the line (the loop runs while bytes are still
// missing) and covers at most 128 pixels, so it ends within the spill area.
int read_rle_line(TargaReader& reader) {
  const int32_t bpp = reader.bytes_per_pixel;
  std::memmove(reader.line, reader.line + reader.line_bytes, static_cast<size_t>(reader.carry));
  int32_t remaining = reader.line_bytes - reader.carry;
  uint8_t* at = reader.line + reader.carry;
  while (remaining > 0) {
    const int h = buffered_get_byte(&reader.stream);
    if (h < 0) {
      report_reader_truncated(reader);
      return 0;
    }
    if (h & 0x80) {
      uint8_t pixel[4];
      if (buffered_read(&reader.stream, pixel, static_cast<int16_t>(bpp)) < bpp) {
        report_reader_truncated(reader);
        return 0;
      }
      for (int count = (h & 0x7F) + 1; count > 0; --count) {
        std::memcpy(at, pixel, static_cast<size_t>(bpp));
        at += bpp;
        remaining -= bpp;
      }
    } else {
      const int32_t n = (h + 1) * bpp;
      if (buffered_read(&reader.stream, at, static_cast<int16_t>(n)) < n) {
        report_reader_truncated(reader);
        return 0;
      }
      at += n;
      remaining -= n;
    }
  }
  reader.carry = -remaining;
  return 1;
}

// Byte stores may alias anything, so the loops work on local copies of the
// reader's fields: nothing is reloaded per pixel and the loops vectorise.
template <int BYTES>
void split_wide(const uint8_t* __restrict p, uint8_t* __restrict red, uint8_t* __restrict green,
                uint8_t* __restrict blue, int32_t width) {
  for (int32_t x = 0; x < width; ++x, p += BYTES) {
    blue[x] = static_cast<uint8_t>(p[0] >> 2);
    green[x] = static_cast<uint8_t>(p[1] >> 2);
    red[x] = static_cast<uint8_t>(p[2] >> 2);
  }
}

#ifdef ZORVEX_X86
// Byte picks that gather component `channel` of sixteen pixels of BYTES
// bytes from the BYTES sixteen-byte vectors they fill; -128 picks nothing.
template <int BYTES>
struct ComponentPicks {
  alignas(16) int8_t pick[3][BYTES][16];
  constexpr ComponentPicks() : pick{} {
    for (int channel = 0; channel < 3; ++channel)
      for (int source = 0; source < BYTES; ++source)
        for (int lane = 0; lane < 16; ++lane) {
          const int at = BYTES * lane + channel;
          pick[channel][source][lane] = static_cast<int8_t>(at / 16 == source ? at % 16 : -128);
        }
  }
};

// split_wide, sixteen pixels at a time, for processors with byte shuffles.
template <int BYTES>
__attribute__((target("ssse3"))) void split_wide_ssse3(const uint8_t* p, uint8_t* red, uint8_t* green,
                                                       uint8_t* blue, int32_t width) {
  static constexpr ComponentPicks<BYTES> picks;
  const __m128i six_bits = _mm_set1_epi8(0x3F);
  uint8_t* const out[3] = {blue, green, red};   // file order
  int32_t x = 0;
  for (; x + 16 <= width; x += 16, p += 16 * BYTES) {
    __m128i in[BYTES];
    for (int s = 0; s < BYTES; ++s) in[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * s));
    for (int channel = 0; channel < 3; ++channel) {
      __m128i bytes = _mm_setzero_si128();
      for (int s = 0; s < BYTES; ++s)
        bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(in[s], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                 picks.pick[channel][s]))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[channel] + x),
                       _mm_and_si128(_mm_srli_epi16(bytes, 2), six_bits));
    }
  }
  split_wide<BYTES>(p, red + x, green + x, blue + x, width - x);
}

bool has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

void split_16(const uint8_t* __restrict p, uint8_t* __restrict red, uint8_t* __restrict green,
              uint8_t* __restrict blue, int32_t width) {
  for (int32_t x = 0; x < width; ++x, p += 2) {
    const unsigned w = le16(p);
    red[x] = static_cast<uint8_t>(((w >> 10) & 31) * 2);
    green[x] = static_cast<uint8_t>(((w >> 5) & 31) * 2);
    blue[x] = static_cast<uint8_t>((w & 31) * 2);
  }
}

template <int BYTES>
void split_wide8(const uint8_t* __restrict p, uint8_t* __restrict red, uint8_t* __restrict green,
                 uint8_t* __restrict blue, int32_t width) {
  for (int32_t x = 0; x < width; ++x, p += BYTES) {
    blue[x] = p[0];
    green[x] = p[1];
    red[x] = p[2];
  }
}

// Five bits widened to eight as decoders do: the top bits repeat below.
void split_16_to_8(const uint8_t* __restrict p, uint8_t* __restrict red, uint8_t* __restrict green,
                   uint8_t* __restrict blue, int32_t width) {
  auto widen = [](unsigned five) { return static_cast<uint8_t>(five << 3 | five >> 2); };
  for (int32_t x = 0; x < width; ++x, p += 2) {
    const unsigned w = le16(p);
    red[x] = widen((w >> 10) & 31);
    green[x] = widen((w >> 5) & 31);
    blue[x] = widen(w & 31);
  }
}

void split_components(TargaReader& reader) {
  uint8_t* red = reader.component_line[0];
  uint8_t* green = reader.component_line[1];
  uint8_t* blue = reader.component_line[2];
  const int32_t width = reader.width;
  if (reader.component_bits == 8) {
    switch (reader.bytes_per_pixel) {
      case 2: split_16_to_8(reader.line, red, green, blue, width); break;
      case 3: split_wide8<3>(reader.line, red, green, blue, width); break;
      default: split_wide8<4>(reader.line, red, green, blue, width); break;
    }
    return;
  }
  switch (reader.bytes_per_pixel) {
    case 2: split_16(reader.line, red, green, blue, width); break;
#ifdef ZORVEX_X86
    case 3:
      if (has_ssse3()) split_wide_ssse3<3>(reader.line, red, green, blue, width);
      else split_wide<3>(reader.line, red, green, blue, width);
      break;
    default:
      if (has_ssse3()) split_wide_ssse3<4>(reader.line, red, green, blue, width);
      else split_wide<4>(reader.line, red, green, blue, width);
      break;
#else
    case 3: split_wide<3>(reader.line, red, green, blue, width); break;
    default: split_wide<4>(reader.line, red, green, blue, width); break;
#endif
  }
}

// Everything after the already-open check; a failure leaves a half-made
// reader for targa_close.
int targa_open_checked(TargaReader& reader, const char* name) {
  reader.name = name;
  if (!buffered_open_sized(name, &reader.stream, TARGA_STREAM_BYTES)) {
    report_cant_find(name);
    return 0;
  }
  uint8_t bytes[TARGA_HEADER_BYTES];
  if (buffered_read(&reader.stream, bytes, TARGA_HEADER_BYTES) < TARGA_HEADER_BYTES) {
    report_reader_truncated(reader);
    return 0;
  }
  TargaHeader header;
  decode_header(bytes, &header);
  if (!check_header(reader, header)) return 0;
  reader.x_origin = header.x_origin;
  reader.y_origin = header.y_origin;
  reader.alpha_bits = header.descriptor & 0x0F;
  if (!allocate_buffers(reader)) return 0;
  reader.pixel_offset = compute_pixel_offset(header);
  // Rewinding and the line reads work on an open reader only.
  reader.open = 1;
  return 1;
}

}  // namespace

TargaReader::~TargaReader() { targa_close(this); }

int targa_open(TargaReader* reader, const char* name) {
  if (reader->open) {
    report_message("Already opened TARGA/VISION file");
    return 0;
  }
  if (!targa_open_checked(*reader, name)) {
    targa_close(reader);
    return 0;
  }
  return 1;
}

void targa_close(TargaReader* reader) {
  buffered_close(&reader->stream);
  reader->open = 0;
  reader->component_bits = 6;
  arena_free_if_set(reader->alpha_line);
  reader->alpha_line = nullptr;
  for (int c = 2; c >= 0; --c) {
    arena_free_if_set(reader->component_line[c]);
    reader->component_line[c] = nullptr;
  }
  arena_free_if_set(reader->line);
  reader->line = nullptr;
  reader->carry = 0;
}

int targa_has_alpha(const TargaReader& reader) {
  return reader.open && (reader.bytes_per_pixel == 4 || reader.bytes_per_pixel == 2) && reader.alpha_bits != 0;
}

const uint8_t* targa_alpha_line(TargaReader* reader) {
  if (!reader->open) return nullptr;
  uint8_t* alpha = reader->alpha_line;
  const uint8_t* p = reader->line;
  if (!targa_has_alpha(*reader)) {
    std::memset(alpha, 255, static_cast<size_t>(reader->width));
  } else if (reader->bytes_per_pixel == 4) {
    for (int32_t x = 0; x < reader->width; ++x) alpha[x] = p[4 * x + 3];
  } else {
    for (int32_t x = 0; x < reader->width; ++x) alpha[x] = (le16(p + 2 * x) & 0x8000) ? 255 : 0;
  }
  return alpha;
}

int rewind_targa(TargaReader* reader) {
  if (!reader->open) return 0;
  reader->carry = 0;
  if (buffered_seek(&reader->stream, reader->pixel_offset, 0) == -1) {
    report_reader_truncated(*reader);
    return 0;
  }
  return 1;
}

int read_targa_line(TargaReader* reader) {
  if (!reader->open) return 0;
  if (!(reader->compressed ? read_rle_line(*reader) : read_raw_line(*reader))) return 0;
  split_components(*reader);
  return 1;
}
