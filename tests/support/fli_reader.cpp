// Reads what the writer produces, all little-endian:
//   header, 128 bytes: u32 size, u16 0xAF11, u16 frames, u16 width, u16
//   height, u16 depth, u16 flags, u16 speed, reserved;
//   frames: u32 size, u16 0xF1FA, u16 chunk count, 8 reserved bytes, chunks;
//   chunks: u32 size (header included), u16 type, data.
//   11: u16 packets; each u8 skip, u8 count (0 = 256), count x 3 bytes.
//   12: u16 skipped rows, u16 rows; each row a packet count byte and packets
//       of u8 skip, s8 n (n > 0 literal of n bytes, n < 0 run of -n of one byte).
//   15: per row a packet count byte (ignored by players; checked here) and
//       packets of s8 n (n > 0 run of one byte, n < 0 literal of -n bytes)
//       covering the row exactly.
//   16: width x height bytes as they are.
#include "support/fli_reader.h"

#include <cstring>

#include "support/test_support.h"

namespace test_support {
namespace {

constexpr size_t HEADER_BYTES = 128;
constexpr size_t FRAME_HEADER_BYTES = 16;
constexpr size_t CHUNK_HEADER_BYTES = 6;

// Returns 32 bits so that u32 can shift the upper half by 16 without reaching a sign bit. The
// bytes 0x12 0xAF give 0xAF12.
uint32_t u16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t u32(const uint8_t* p) { return u16(p) | (u16(p + 2) << 16); }

// A bounded cursor over chunk data.
struct Cursor {
  const uint8_t* data;
  size_t size;
  // Never exceeds size, since take() is what moves it; the subtractions size - at therefore cannot
  // wrap.
  size_t at = 0;
  // Compares n with what is left instead of adding it to at, so a large n cannot overflow. On
  // failure neither at nor p changes.
  bool take(size_t n, const uint8_t*& p) {
    if (n > size - at) return false;
    p = data + at;
    at += n;
    return true;
  }
  // Gives 0 to 255. Callers that need a signed count cast it to int8_t themselves, so 0xFE becomes
  // -2.
  bool byte(int& value) {
    const uint8_t* p;
    if (!take(1, p)) return false;
    value = *p;
    return true;
  }
  bool word(int& value) {
    const uint8_t* p;
    if (!take(2, p)) return false;
    value = static_cast<int>(u16(p));
    return true;
  }
  // Only a pad byte may follow the data.
  bool ends_well() const { return size - at <= 1; }
};

std::string where(const char* what, int row) { return std::string(what) + " in row " + std::to_string(row); }

}  // namespace

// Decodes a whole picture over pixels, row by row, and returns an empty string on success. Each
// length is checked before its bytes are written, but an error leaves the rows before it already
// changed. read_flc passes its own packet limit; read_fli takes the default.
std::string apply_byte_run(const uint8_t* data, size_t size, uint8_t* pixels, int width, int height,
                           int max_packets) {
  Cursor c{data, size};
  for (int y = 0; y < height; ++y) {
    int packets;
    if (!c.byte(packets)) return where("byte-run data ends early", y);
    if (packets > max_packets) return where(("byte-run row of " + std::to_string(packets) + " packets").c_str(), y);
    uint8_t* row = pixels + static_cast<size_t>(y) * width;
    int x = 0;
    for (int p = 0; p < packets; ++p) {
      int n;
      if (!c.byte(n)) return where("byte-run data ends early", y);
      // The sign chooses between run and literal: 0x03 repeats the next byte three times, 0xFD is
      // -3 and copies the next three bytes.
      int8_t signed_n = static_cast<int8_t>(n);
      const uint8_t* src;
      if (signed_n > 0) {
        // Tested before the write, so a packet never spills into the next row: at x = 318 of 320,
        // a run of 3 would end at 321 and is refused.
        if (x + signed_n > width) return where("byte-run run goes past the row", y);
        if (!c.take(1, src)) return where("byte-run data ends early", y);
        std::memset(row + x, *src, static_cast<size_t>(signed_n));
        x += signed_n;
      } else if (signed_n < 0) {
        // Negated as an int, so -128 gives 128, which an int8_t could not hold.
        int count = -signed_n;
        if (x + count > width) return where("byte-run literal goes past the row", y);
        if (!c.take(static_cast<size_t>(count), src)) return where("byte-run data ends early", y);
        std::memcpy(row + x, src, static_cast<size_t>(count));
        x += count;
      } else {
        return where("byte-run packet of size 0", y);
      }
    }
    // Packets past the edge were refused above, so this catches rows that stop short and would
    // leave old pixels showing.
    if (x != width) return where("byte-run packets do not cover the row", y);
  }
  if (!c.ends_well()) return "byte-run data has bytes left over";
  return "";
}

// Changes pixels in place: rows outside the given band, skipped pixels and the rest of a row after
// its last packet keep the previous frame's values. With 10 rows skipped and 5 rows given, rows 10
// to 14 are read.
std::string apply_delta(const uint8_t* data, size_t size, uint8_t* pixels, int width, int height) {
  Cursor c{data, size};
  int skip_rows, rows;
  if (!c.word(skip_rows) || !c.word(rows)) return "delta data ends in its header";
  if (rows == 0) return "delta with no rows";
  // Both values are at most 65535, so the sum fits an int; the check keeps each row pointer below
  // inside the picture.
  if (skip_rows + rows > height) return "delta rows go past the picture";
  for (int y = skip_rows; y < skip_rows + rows; ++y) {
    int packets;
    if (!c.byte(packets)) return where("delta data ends early", y);
    uint8_t* row = pixels + static_cast<size_t>(y) * width;
    int x = 0;
    for (int p = 0; p < packets; ++p) {
      int skip, n;
      if (!c.byte(skip) || !c.byte(n)) return where("delta data ends early", y);
      // A skip may carry x past the width for a moment. The bounds test of the same packet refuses
      // that before anything is written, and a packet of size 0 is an error anyway.
      x += skip;
      int8_t signed_n = static_cast<int8_t>(n);
      const uint8_t* src;
      // The signs mean the opposite of those in apply_byte_run: positive is a literal here,
      // negative a run.
      if (signed_n > 0) {
        if (x + signed_n > width) return where("delta literal goes past the row", y);
        if (!c.take(static_cast<size_t>(signed_n), src)) return where("delta data ends early", y);
        std::memcpy(row + x, src, static_cast<size_t>(signed_n));
        x += signed_n;
      } else if (signed_n < 0) {
        int count = -signed_n;
        if (x + count > width) return where("delta run goes past the row", y);
        if (!c.take(1, src)) return where("delta data ends early", y);
        std::memset(row + x, *src, static_cast<size_t>(count));
        x += count;
      } else {
        return where("delta packet of size 0", y);
      }
    }
  }
  if (!c.ends_well()) return "delta data has bytes left over";
  return "";
}

// Changes only the entries its packets name; the others stay as earlier frames left them.
// Components are stored as they come, 0 to 63, without scaling to 8 bits.
std::string apply_colour(const uint8_t* data, size_t size, uint8_t* palette) {
  Cursor c{data, size};
  int packets;
  if (!c.word(packets)) return "colour data ends in its header";
  if (packets == 0) return "colour chunk without packets";
  int entry = 0;
  for (int p = 0; p < packets; ++p) {
    int skip, count;
    if (!c.byte(skip) || !c.byte(count)) return "colour data ends early";
    if (count == 0) count = 256;
    // A skip counts from the end of the previous packet, not from entry 0. Skip 2 with count 3
    // sets entries 2 to 4; a following skip of 1 then starts at entry 6.
    entry += skip;
    // A count byte of 0, now 256, passes only when entry is still 0.
    if (entry + count > 256) return "colour packet goes past entry 255";
    const uint8_t* src;
    if (!c.take(static_cast<size_t>(count) * 3, src)) return "colour data ends early";
    // Checked before the copy, so a refused packet leaves the palette untouched.
    for (int i = 0; i < count * 3; ++i)
      if (src[i] > 63) return "colour component above 63";
    std::memcpy(palette + entry * 3, src, static_cast<size_t>(count) * 3);
    entry += count;
  }
  if (!c.ends_well()) return "colour data has bytes left over";
  return "";
}

// Checks the header, then plays the frames in order over one picture and one palette, storing a
// copy of both after each frame. Returns an empty string on success, otherwise the first problem
// found; out then holds the header fields and frames read up to that point. frame_count is stored
// as found and not compared with the number of frames read.
std::string read_fli(const std::vector<uint8_t>& bytes, FliFile& out) {
  out = FliFile{};
  if (bytes.size() < HEADER_BYTES) return "file shorter than its header";
  const uint8_t* h = bytes.data();
  out.file_size = u32(h);
  out.magic = static_cast<uint16_t>(u16(h + 4));
  out.frame_count = static_cast<uint16_t>(u16(h + 6));
  out.width = static_cast<uint16_t>(u16(h + 8));
  out.height = static_cast<uint16_t>(u16(h + 10));
  out.depth = static_cast<uint16_t>(u16(h + 12));
  out.flags = static_cast<uint16_t>(u16(h + 14));
  out.speed = static_cast<uint16_t>(u16(h + 16));
  if (out.magic != 0xAF11) return "wrong file magic";
  if (out.width != 320 || out.height != 200 || out.depth != 8) return "not a 320 x 200 x 8 file";
  for (size_t i = 18; i < HEADER_BYTES; ++i)
    if (h[i] != 0) return "reserved header byte not 0";
  // The frame loop below trusts file_size as its end, so it must lie within the bytes. Bytes after
  // it are accepted here, whereas read_flc wants the exact length.
  if (out.file_size > bytes.size()) return "header size beyond the end of the file";

  const int width = out.width, height = out.height;
  // Starts as colour index 0 everywhere, which is what a delta in the first frame would be drawn
  // over.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 0);
  std::vector<uint8_t> palette(768, 0);
  size_t at = HEADER_BYTES;
  while (at < out.file_size) {
    std::string frame_name = "frame " + std::to_string(out.frames.size()) + ": ";
    if (out.file_size - at < FRAME_HEADER_BYTES) return frame_name + "header cut short";
    const uint8_t* f = bytes.data() + at;
    FliFrame frame;
    frame.offset = static_cast<uint32_t>(at);
    frame.size = u32(f);
    if (u16(f + 4) != 0xF1FA) return frame_name + "wrong frame magic";
    // The lower bound keeps the chunk subtraction below from wrapping and makes each pass move at
    // forward; the upper bound keeps the frame's reads within the file.
    if (frame.size < FRAME_HEADER_BYTES || frame.size > out.file_size - at)
      return frame_name + "size out of bounds";
    for (size_t i = 8; i < FRAME_HEADER_BYTES; ++i)
      if (f[i] != 0) return frame_name + "reserved byte not 0";
    uint32_t chunk_count = u16(f + 6);
    // Counted from the start of the frame, header included. It stays at or below frame.size
    // because each chunk is measured against what remains before it is added.
    size_t chunk_at = FRAME_HEADER_BYTES;
    for (uint32_t k = 0; k < chunk_count; ++k) {
      if (frame.size - chunk_at < CHUNK_HEADER_BYTES) return frame_name + "chunk header cut short";
      const uint8_t* ch = f + chunk_at;
      // The offset stored is from the start of the file, not of the frame.
      FliChunk chunk{static_cast<uint32_t>(at + chunk_at), u32(ch), static_cast<uint16_t>(u16(ch + 4))};
      if (chunk.size < CHUNK_HEADER_BYTES || chunk.size > frame.size - chunk_at)
        return frame_name + "chunk size out of bounds";
      // Data of odd length therefore needs a pad byte, which is the one byte ends_well() lets
      // pass: 9 bytes of data and the 6 of the header make 15, stored as 16.
      if (chunk.size & 1) return frame_name + "odd chunk size";
      const uint8_t* data = ch + CHUNK_HEADER_BYTES;
      size_t data_size = chunk.size - CHUNK_HEADER_BYTES;
      std::string error;
      switch (chunk.type) {
        case 11:
          if (k != 0) return frame_name + "colour chunk after the pixel chunk";
          error = apply_colour(data, data_size, palette.data());
          break;
        case 12:
          error = apply_delta(data, data_size, pixels.data(), width, height);
          break;
        case 15:
          error = apply_byte_run(data, data_size, pixels.data(), width, height);
          break;
        case 16:
          // Compared exactly, with no pad byte allowed for: 320 x 200 is 64000, already even.
          if (data_size != pixels.size()) return frame_name + "copy chunk of the wrong size";
          std::memcpy(pixels.data(), data, pixels.size());
          break;
        default:
          return frame_name + "unknown chunk type " + std::to_string(chunk.type);
      }
      if (!error.empty()) return frame_name + error;
      frame.chunks.push_back(chunk);
      chunk_at += chunk.size;
    }
    // A frame with no chunks passes when its size is just the 16 bytes of its header; it then
    // repeats the picture before it.
    if (chunk_at != frame.size) return frame_name + "chunks do not fill the frame";
    // Copied, not moved, because the next frame's delta builds on these same buffers.
    frame.pixels = pixels;
    frame.palette = palette;
    out.frames.push_back(std::move(frame));
    // Read again from the bytes, as frame has been moved from by now.
    at += u32(f);
  }
  return "";
}

// FLC, as our writer makes it:
//   header: u32 size, u16 0xAF12, u16 frames, u16 width, u16 height, u16
//   depth 8, u16 flags, u32 delay (ms), u16 0, 16 bytes of dates and
//   serial numbers (0 here), u16 aspect x, u16 aspect y, 38 bytes of 0,
//   u32 oframe1, u32 oframe2, 40 bytes of 0.
//   7: u16 rows with a packet count; per row optional u16 line skips (top
//      bits 11: -k rows skipped), then u16 packet count of at most 127 and
//      packets of u8 skip, s8 n (n > 0: n words, n < 0: one word -n times).
//   4: u16 packets, each u8 skip, u8 count (0 = 256), count x 3 bytes.
std::string apply_word_delta(const uint8_t* data, size_t size, uint8_t* pixels, int width, int height) {
  Cursor c{data, size};
  int rows;
  if (!c.word(rows)) return "word delta ends in its header";
  if (rows == 0) return "word delta of no rows (Pillow refuses its frame)";
  // The row being written. Skips and finished rows both advance it, while r counts only rows that
  // have packets, so y can run ahead of r.
  int y = 0;
  for (int r = 0; r < rows; ++r) {
    int word;
    if (!c.word(word)) return where("word delta ends early", y);
    // A skip is a negative 16-bit number: 0xFFFD gives 0x10000 - 0xFFFD = 3 rows. Several may
    // follow one another, and each is checked before the next word is read, so y stays within the
    // picture.
    while ((word & 0xC000) == 0xC000) {
      const int skip = 0x10000 - word;
      y += skip;
      if (y >= height) return where("word delta skips past the last row", y);
      // A skip must lead to a row with packets; data that ends after a skip is an error.
      if (!c.word(word)) return where("word delta ends early", y);
    }
    if (word & 0xC000) return where("word delta opcode other than a skip or a count", y);
    if (word > FLC_ROW_PACKETS)
      return where(("word delta row of " + std::to_string(word) + " packets (read as a line skip)").c_str(), y);
    // The increment after the last row brings y to height, so this stops one more row from being
    // written below the picture.
    if (y >= height) return where("word delta rows go past the picture", y);
    uint8_t* row = pixels + static_cast<size_t>(y) * width;
    int x = 0;
    for (int p = 0; p < word; ++p) {
      int skip, n;
      if (!c.byte(skip) || !c.byte(n)) return where("word delta ends early", y);
      // The skip counts single pixels though n counts pairs: at x = 0, skip 4 with n = 3 fills
      // pixels 4 to 9.
      x += skip;
      const int8_t signed_n = static_cast<int8_t>(n);
      const uint8_t* src;
      if (signed_n > 0) {
        if (x + 2 * signed_n > width) return where("word delta literal goes past the row", y);
        if (!c.take(static_cast<size_t>(2 * signed_n), src)) return where("word delta ends early", y);
        std::memcpy(row + x, src, static_cast<size_t>(2 * signed_n));
        x += 2 * signed_n;
      } else if (signed_n < 0) {
        const int count = -signed_n;
        if (x + 2 * count > width) return where("word delta run goes past the row", y);
        if (!c.take(2, src)) return where("word delta ends early", y);
        // The pair is repeated whole, since its two bytes may differ and memset could only repeat
        // one: bytes 5 and 9 with n = -2 give 5 9 5 9.
        for (int k = 0; k < count; ++k) std::memcpy(row + x + 2 * k, src, 2);
        x += 2 * count;
      } else {
        return where("word delta packet of size 0", y);
      }
    }
    ++y;
  }
  if (!c.ends_well()) return "word delta has bytes left over";
  return "";
}

// Like apply_colour, but takes a single packet, so the skip is directly the first entry, and lets
// components run over the full 0 to 255. With whole set, the packet must cover all 256 entries.
std::string apply_colour_256(const uint8_t* data, size_t size, uint8_t* palette, bool whole) {
  Cursor c{data, size};
  int packets, skip, count;
  if (!c.word(packets)) return "colour data ends in its header";
  if (packets != 1) return "colour chunk of " + std::to_string(packets) + " packets, not one";
  if (!c.byte(skip) || !c.byte(count)) return "colour data ends early";
  // Has to come before the tests below, which compare the real count: a whole palette is stored as
  // skip 0, count byte 0.
  if (count == 0) count = 256;
  if (whole && (skip != 0 || count != 256)) return "first colour chunk not the whole palette";
  if (skip + count > 256) return "colour packet goes past entry 255";
  const uint8_t* src;
  if (!c.take(static_cast<size_t>(count) * 3, src)) return "colour data ends early";
  std::memcpy(palette + skip * 3, src, static_cast<size_t>(count) * 3);
  if (!c.ends_well()) return "colour data has bytes left over";
  return "";
}

// Follows the same path as read_fli, with one running picture and palette copied into each frame,
// but holds the file to a narrower shape: at most one colour chunk, placed first, then at most one
// pixel chunk per frame, and at least two frames. On an error out keeps what was read before it.
std::string read_flc(const std::vector<uint8_t>& bytes, FlcFile& out) {
  out = FlcFile{};
  if (bytes.size() < HEADER_BYTES) return "file shorter than its header";
  const uint8_t* h = bytes.data();
  out.file_size = u32(h);
  if (u16(h + 4) != 0xAF12) return "wrong file magic";
  out.frame_count = static_cast<uint16_t>(u16(h + 6));
  out.width = static_cast<uint16_t>(u16(h + 8));
  out.height = static_cast<uint16_t>(u16(h + 10));
  out.flags = static_cast<uint16_t>(u16(h + 14));
  // Four bytes here, where an FLI header has two, so the check for zero bytes below begins at 20
  // instead of 18.
  out.speed = u32(h + 16);
  out.frame_one = u32(h + 80);
  out.frame_two = u32(h + 84);
  if (u16(h + 12) != 8) return "depth not 8";
  // The width must be even because word deltas write pixels in pairs. The limits also bound the
  // picture allocated below to 4096 x 4096 bytes.
  if (out.width < 2 || out.width > 4096 || out.width % 2 || out.height < 1 || out.height > 4096)
    return "frame size out of range";
  if (out.speed == 0 || out.speed > 65535) return "delay 0 or above 65535";
  if (u16(h + 38) != 1 || u16(h + 40) != 1) return "aspect not 1:1";
  for (size_t i = 20; i < HEADER_BYTES; ++i) {
    // These are the fields that may be other than 0: the two aspect words, already checked, and
    // the two frame offsets, compared on their own further down.
    if (i == 38 || i == 39 || i == 40 || i == 41 || (i >= 80 && i < 88)) continue;
    if (h[i] != 0) return "header byte " + std::to_string(i) + " not 0";
  }
  if (out.file_size != bytes.size()) return "header size is not the file's length";
  if (out.frame_one != HEADER_BYTES) return "oframe1 is not 128";

  const int width = out.width, height = out.height;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 0);
  std::vector<uint8_t> palette(768, 0);
  size_t at = HEADER_BYTES;
  while (at < out.file_size) {
    const size_t index = out.frames.size();
    std::string frame_name = "frame " + std::to_string(index) + ": ";
    if (out.file_size - at < FRAME_HEADER_BYTES) return frame_name + "header cut short";
    const uint8_t* f = bytes.data() + at;
    FliFrame frame;
    frame.offset = static_cast<uint32_t>(at);
    frame.size = u32(f);
    if (u16(f + 4) != 0xF1FA) return frame_name + "not a frame chunk (a prefix chunk?)";
    if (frame.size < FRAME_HEADER_BYTES || frame.size > out.file_size - at) return frame_name + "size out of bounds";
    if (frame.size & 1) return frame_name + "odd size";
    for (size_t i = 8; i < FRAME_HEADER_BYTES; ++i)
      if (f[i] != 0) return frame_name + "trailing header byte not 0";
    const uint32_t chunk_count = u16(f + 6);
    if (chunk_count == 0) return frame_name + "no chunks";
    size_t chunk_at = FRAME_HEADER_BYTES;
    // Set by either kind of pixel chunk; anything that follows in the same frame is then refused,
    // so a frame cannot draw twice.
    bool pixels_seen = false;
    for (uint32_t k = 0; k < chunk_count; ++k) {
      if (frame.size - chunk_at < CHUNK_HEADER_BYTES) return frame_name + "chunk header cut short";
      const uint8_t* ch = f + chunk_at;
      FliChunk chunk{static_cast<uint32_t>(at + chunk_at), u32(ch), static_cast<uint16_t>(u16(ch + 4))};
      if (chunk.size < CHUNK_HEADER_BYTES || chunk.size > frame.size - chunk_at)
        return frame_name + "chunk size out of bounds";
      if (chunk.size & 1) return frame_name + "odd chunk size";
      const uint8_t* data = ch + CHUNK_HEADER_BYTES;
      const size_t data_size = chunk.size - CHUNK_HEADER_BYTES;
      std::string error;
      if (pixels_seen) return frame_name + "a chunk after the pixel chunk";
      switch (chunk.type) {
        case 4:
          if (k != 0) return frame_name + "colour chunk not first";
          // Only the first frame must bring all 256 entries; later ones may change a part, as the
          // palette carries over.
          error = apply_colour_256(data, data_size, palette.data(), index == 0);
          break;
        case 7:
          // A delta needs a picture to change, and before the first frame there is none.
          if (index == 0) return frame_name + "word delta in the first frame";
          error = apply_word_delta(data, data_size, pixels.data(), width, height);
          pixels_seen = true;
          break;
        case 15:
          error = apply_byte_run(data, data_size, pixels.data(), width, height, FLC_ROW_PACKETS);
          pixels_seen = true;
          break;
        default:
          return frame_name + "chunk type " + std::to_string(chunk.type) + " (only 4, 7 and 15 are written)";
      }
      if (!error.empty()) return frame_name + error;
      frame.chunks.push_back(chunk);
      chunk_at += chunk.size;
    }
    // Checking the first chunk is enough: a second colour chunk and a word delta were refused
    // above, so the other of the two must be the byte-run. The size is tested first, so chunks[0]
    // exists when it is read.
    if (index == 0 && (frame.chunks.size() != 2 || frame.chunks[0].type != 4))
      return frame_name + "not the whole palette and the byte-run";
    if (chunk_at != frame.size) return frame_name + "chunks do not fill the frame";
    frame.pixels = pixels;
    frame.palette = palette;
    out.frames.push_back(std::move(frame));
    at += u32(f);
  }
  // Must come before the next line, which reads frames[1]. That second frame is where oframe2 has
  // to point.
  if (out.frames.size() < 2) return "no ring frame";
  if (out.frame_two != out.frames[1].offset) return "oframe2 is not the offset of the second frame";
  return "";
}

// Asks for the file first, so that a missing one is reported by name and not as a file shorter
// than its header.
std::string read_flc_file(const std::string& path, FlcFile& out) {
  if (!file_exists(path)) return "no file " + path;
  return read_flc(read_file(path), out);
}

std::string read_fli_file(const std::string& path, FliFile& out) {
  if (!file_exists(path)) return "no file " + path;
  return read_fli(read_file(path), out);
}

}  // namespace test_support
