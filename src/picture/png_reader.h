// A PNG picture opened by path and read one row at a time, top row first,
// through libspng. Every colour type and bit depth comes out as 8-bit RGBA
// the way decoders give it by default (16-bit samples keep their high byte,
// grey of 1, 2 or 4 bits is scaled to 0..255, palettes are expanded, tRNS
// becomes alpha, no gamma or sBIT correction), then each row is split into
// three 6-bit component lines (value >> 2, as the Targa reader does for 24-bit
// pixels) and an 8-bit alpha line.
//
// The program reads every picture twice (preview, then conversion), and
// decoding is most of the time a PNG costs. A picture without interlacing
// is decoded row by row; when its rows take at most PNG_HELD_BYTES they are
// kept as they come, so that the second reading needs no decoding, and a
// larger one is never held whole but decoded again. An Adam7 interlaced
// picture is decoded whole at the open (its last pass fills every other
// row, so no row is complete before the end) and kept for both readings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "picture/png_chunk_filter.h"

struct spng_ctx;

constexpr size_t PNG_SIGNATURE_BYTES = 8;
// True when the bytes begin with the eight bytes every PNG file begins with.
bool is_png_signature(const uint8_t* bytes, size_t count);
// True for eight bytes that are the signature with a byte or a few damaged
// (a bit lost, a letter changed, a line end converted by a text-mode
// transfer) and with its third byte, 'N', whole: no Targa picture has that
// image type, so such a file could never be read as one, and the PNG reader
// says what is wrong with it.
bool is_damaged_png_signature(const uint8_t* bytes, size_t count);

// Widths and heights are signed 16-bit numbers everywhere in the program, as
// for Targa pictures; libspng refuses larger ones before allocating anything.
constexpr uint32_t PNG_MAX_SIDE = 32767;
// The limits of what libspng holds of the chunks it is given: one at most
// 16 MiB, all of them at most 64 MiB, at most 1,000 of the kinds kept as
// lists. Only the chunks that change pixels reach it (PLTE, tRNS: a few
// hundred bytes), so only a damaged file meets them; image data is streamed
// and not counted.
constexpr size_t PNG_MAX_CHUNK_BYTES = size_t{16} << 20;
constexpr size_t PNG_MAX_CHUNK_CACHE_BYTES = size_t{64} << 20;
constexpr int PNG_MAX_CHUNK_COUNT = 1000;
// Decoded rows (4 bytes a pixel) of a picture without interlacing that are
// kept for the second reading: a 2,048 x 2,048 picture or any smaller one.
constexpr size_t PNG_HELD_BYTES = size_t{16} << 20;

class PngPicture {
 public:
  PngPicture() = default;
  ~PngPicture();
  PngPicture(const PngPicture&) = delete;
  PngPicture& operator=(const PngPicture&) = delete;

  // Each returns true, or false with error() telling what is wrong; after a
  // failure, rewind and read_row fail too until the next open.
  bool open(const std::string& path);   // reads the header, ready for row 0
  bool rewind();                        // ready for row 0 again
  bool read_row();                      // the next row into the lines below
  void close();
  // Whether the component lines keep all 8 bits (0..255) instead of the
  // 6 of the palette scale; back to 6 at every open.
  void keep_eight_bits(bool keep) { eight_bits_ = keep; }

  bool is_open() const { return file_ != nullptr; }
  int32_t width() const { return static_cast<int32_t>(width_); }
  int32_t height() const { return static_cast<int32_t>(height_); }
  bool interlaced() const { return interlaced_; }
  // An alpha channel or a tRNS chunk: some pixel may be less than opaque.
  bool has_alpha() const { return has_alpha_; }

  // The row last read, width() bytes each: 0 red, 1 green, 2 blue (0..63, or 0..255
  // with keep_eight_bits).
  const uint8_t* component_line(int component) const;
  // 0 (clear) to 255 (opaque); 255 throughout for a picture without alpha.
  const uint8_t* alpha_line() const { return alpha_.data(); }

  // "NAME: what is wrong"; problem() is the second half alone.
  std::string error() const { return path_ + ": " + problem_; }
  const std::string& problem() const { return problem_; }
  // The failure was the file ending before its picture did.
  bool truncated() const { return truncated_; }

 private:
  bool start_decoding();
  int read_to_the_end();
  void note_alpha();
  uint8_t* whole_row(uint32_t row) const;
  bool fail(int spng_status);
  bool fail(const std::string& problem);
  void split_row(const uint8_t* rgba);

  std::string path_;
  std::FILE* file_ = nullptr;
  PngChunkFilter filter_;
  spng_ctx* ctx_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool interlaced_ = false;
  bool has_alpha_ = false;
  bool eight_bits_ = false;
  int colour_type_ = 0;
  uint32_t next_row_ = 0;
  std::vector<uint8_t> row_;                 // one RGBA row, when they are not held
  std::unique_ptr<uint8_t[]> whole_;         // every RGBA row, when they are held
  bool whole_complete_ = false;              // whole_ holds every row
  std::array<std::vector<uint8_t>, 3> components_;
  std::vector<uint8_t> alpha_;
  std::string problem_;
  bool truncated_ = false;
  bool failed_ = false;   // until the next open: libspng may go on after an error
};
