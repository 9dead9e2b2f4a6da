// The PNG reader over libspng.
//
// File layout (big-endian): the signature 89 50 4E 47 0D 0A 1A 0A, then
// chunks of  u32 length, 4-byte type, data, u32 CRC  : IHDR first (width,
// height, bit depth, colour type, compression, filter, interlace), PLTE and
// tRNS before the image data, the image data as one zlib stream split over
// IDAT chunks, IEND last. libspng checks the CRCs, the zlib stream's Adler
// checksum and the scanline filters. The chunks that do not change a pixel
// never reach it (see png_chunk_filter.h). Once the last row is decoded, the
// file is read on to IEND, so that the CRC of the last IDAT chunk is checked
// and a file cut after its image data is found; bytes after IEND are not read.
//
// libspng cannot seek back, so a rewind of a picture whose rows are not held
// starts a fresh context at the beginning of the file.
#include "picture/png_reader.h"

#include <spng.h>

#include <cstring>
#include <new>

#include "platform/named_files.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[PNG_SIGNATURE_BYTES] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int RGBA_BYTES = 4;
// The picture is read from end to end twice a frame; larger system reads
// than stdio's 4 KiB save a little of the time.
constexpr size_t PNG_STREAM_BYTES = 65536;

int read_kept_chunks(spng_ctx*, void* user, void* dest, size_t length) {
  switch (static_cast<PngChunkFilter*>(user)->read(static_cast<uint8_t*>(dest), length)) {
    case PngChunkFilter::ok:
      return 0;
    case PngChunkFilter::ended:
      return SPNG_IO_EOF;
    case PngChunkFilter::failed:
      break;
  }
  return SPNG_IO_ERROR;
}

}  // namespace

bool is_png_signature(const uint8_t* bytes, size_t count) {
  return count >= PNG_SIGNATURE_BYTES && std::memcmp(bytes, PNG_SIGNATURE, PNG_SIGNATURE_BYTES) == 0;
}

bool is_damaged_png_signature(const uint8_t* bytes, size_t count) {
  if (count < PNG_SIGNATURE_BYTES || bytes[2] != PNG_SIGNATURE[2] || is_png_signature(bytes, count)) return false;
  size_t same = 0;
  for (size_t i = 0; i < PNG_SIGNATURE_BYTES; ++i) same += bytes[i] == PNG_SIGNATURE[i] ? 1 : 0;
  return same >= PNG_SIGNATURE_BYTES - 3;
}

PngPicture::~PngPicture() { close(); }

void PngPicture::close() {
  if (ctx_) spng_ctx_free(ctx_);
  ctx_ = nullptr;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  width_ = height_ = 0;
  interlaced_ = false;
  has_alpha_ = false;
  colour_type_ = 0;
  next_row_ = 0;
  row_ = {};
  whole_.reset();
  whole_complete_ = false;
  for (auto& line : components_) line = {};
  alpha_ = {};
}

bool PngPicture::fail(const std::string& problem) {
  problem_ = problem;
  failed_ = true;
  return false;
}

bool PngPicture::fail(int spng_status) {
  // libspng says "end of stream" (its reader's status) or "end of file".
  truncated_ = spng_status == SPNG_IO_EOF || spng_status == SPNG_EOF;
  return fail(std::string(spng_strerror(spng_status)));
}

bool PngPicture::open(const std::string& path) {
  close();
  path_ = path;
  eight_bits_ = false;
  problem_.clear();
  truncated_ = false;
  failed_ = false;
  file_ = open_named_stream(path, "rb");
  if (!file_) return fail("can't open the file");
  std::setvbuf(file_, nullptr, _IOFBF, PNG_STREAM_BYTES);
  if (!start_decoding()) return false;
  const size_t width = width_;
  for (auto& line : components_) line.assign(width, 0);
  alpha_.assign(width, 255);
  const size_t bytes = width * height_ * RGBA_BYTES;
  if (!interlaced_ && bytes > PNG_HELD_BYTES) {
    row_.assign(width * RGBA_BYTES, 0);
    return true;
  }
  // Not filled first, so that only what the file really holds takes memory.
  whole_.reset(new (std::nothrow) uint8_t[bytes]);
  if (!whole_) return fail("not enough memory for this picture");
  if (!interlaced_) return true;
  int status = spng_decode_image(ctx_, whole_.get(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (status == 0) status = read_to_the_end();
  if (status != 0) return fail(status);
  note_alpha();
  whole_complete_ = true;
  return true;
}

// After the last row: the rest of the last IDAT chunk and its CRC, then
// the chunks up to IEND.
int PngPicture::read_to_the_end() {
  const int status = spng_decode_chunks(ctx_);
  if (status == 0 && filter_.ended_early()) return SPNG_IO_EOF;
  return status;
}

uint8_t* PngPicture::whole_row(uint32_t row) const {
  return whole_.get() + size_t{row} * width_ * RGBA_BYTES;
}

// A context over the file from its first byte, the header read and checked,
// and, for a picture without interlacing, set up to give its rows in turn.
bool PngPicture::start_decoding() {
  if (ctx_) spng_ctx_free(ctx_);
  ctx_ = spng_ctx_new(0);
  if (!ctx_) return fail(SPNG_EMEM);
  filter_.start(file_);
  spng_set_image_limits(ctx_, PNG_MAX_SIDE, PNG_MAX_SIDE);
  spng_set_chunk_limits(ctx_, PNG_MAX_CHUNK_BYTES, PNG_MAX_CHUNK_CACHE_BYTES);
  spng_set_option(ctx_, SPNG_CHUNK_COUNT_LIMIT, PNG_MAX_CHUNK_COUNT);
  int status = spng_set_png_stream(ctx_, read_kept_chunks, &filter_);
  if (status != 0) return fail(status);
  spng_ihdr ihdr{};
  status = spng_get_ihdr(ctx_, &ihdr);
  if (status != 0) return fail(status);
  if (width_ == 0) {
    width_ = ihdr.width;
    height_ = ihdr.height;
    interlaced_ = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    colour_type_ = ihdr.color_type;
  } else if (ihdr.width != width_ || ihdr.height != height_ ||
             (ihdr.interlace_method != SPNG_INTERLACE_NONE) != interlaced_) {
    return fail("the picture changed while it was read");
  }
  next_row_ = 0;
  if (interlaced_) return true;
  status = spng_decode_image(ctx_, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  if (status != 0) return fail(status);
  note_alpha();
  return true;
}

// Grey + alpha and RGBA carry alpha in every pixel; any other type has it
// only through a tRNS chunk, which comes before the image data and so is
// known once decoding has started without a fault.
void PngPicture::note_alpha() {
  spng_trns trns{};
  has_alpha_ = colour_type_ == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || colour_type_ == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
               spng_get_trns(ctx_, &trns) == 0;
}

bool PngPicture::rewind() {
  if (failed_) return false;
  if (!file_) return fail("the picture is not open");
  if (whole_complete_) {
    next_row_ = 0;
    return true;
  }
  return start_decoding();
}

bool PngPicture::read_row() {
  if (failed_) return false;
  if (!file_) return fail("the picture is not open");
  if (next_row_ >= height_) return fail("read past the last row");
  if (whole_complete_) {
    split_row(whole_row(next_row_));
  } else {
    uint8_t* rgba = whole_ ? whole_row(next_row_) : row_.data();
    // The last row comes with SPNG_EOI: the image data has ended.
    const int status = spng_decode_row(ctx_, rgba, size_t{width_} * RGBA_BYTES);
    if (status != 0 && status != SPNG_EOI) return fail(status);
    if (status == SPNG_EOI && next_row_ + 1 != height_) return fail(SPNG_EIDAT_TOO_SHORT);
    if (next_row_ + 1 == height_) {
      const int end_status = read_to_the_end();
      if (end_status != 0) return fail(end_status);
    }
    split_row(rgba);
    if (whole_ && next_row_ + 1 == height_) whole_complete_ = true;
  }
  ++next_row_;
  return true;
}

const uint8_t* PngPicture::component_line(int component) const {
  if (component < 0 || component > 2) return nullptr;
  return components_[static_cast<size_t>(component)].data();
}

void PngPicture::split_row(const uint8_t* __restrict rgba) {
  uint8_t* __restrict red = components_[0].data();
  uint8_t* __restrict green = components_[1].data();
  uint8_t* __restrict blue = components_[2].data();
  uint8_t* __restrict alpha = alpha_.data();
  const size_t width = width_;
  if (eight_bits_) {
    for (size_t x = 0; x < width; ++x, rgba += RGBA_BYTES) {
      red[x] = rgba[0];
      green[x] = rgba[1];
      blue[x] = rgba[2];
      alpha[x] = rgba[3];
    }
    return;
  }
  for (size_t x = 0; x < width; ++x, rgba += RGBA_BYTES) {
    red[x] = static_cast<uint8_t>(rgba[0] >> 2);
    green[x] = static_cast<uint8_t>(rgba[1] >> 2);
    blue[x] = static_cast<uint8_t>(rgba[2] >> 2);
    alpha[x] = rgba[3];
  }
}
