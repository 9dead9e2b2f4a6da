#include "picture/png_chunk_filter.h"

#include <cstring>

namespace {

constexpr uint64_t PNG_SIGNATURE_LENGTH = 8;
constexpr uint64_t CRC_BYTES = 4;
// Chunk lengths above this are not valid PNG.
constexpr uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFF;

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void PngChunkFilter::start(std::FILE* file) {
  file_ = file;
  std::rewind(file_);
  header_left_ = 0;
  body_left_ = PNG_SIGNATURE_LENGTH;
  first_kept_ = false;
  image_data_seen_ = false;
  end_seen_ = false;
  ended_early_ = false;
}

PngChunkFilter::Status PngChunkFilter::read(uint8_t* dest, size_t length) {
  while (length > 0) {
    if (header_left_ > 0) {
      const size_t count = length < header_left_ ? length : header_left_;
      std::memcpy(dest, header_ + HEADER_BYTES - header_left_, count);
      header_left_ -= count;
      dest += count;
      length -= count;
    } else if (body_left_ > 0) {
      const size_t count = length < body_left_ ? length : static_cast<size_t>(body_left_);
      const size_t got = std::fread(dest, 1, count, file_);
      body_left_ -= got;
      dest += got;
      length -= got;
      if (got < count) return end_of_file();
    } else {
      // Nothing is kept after IEND: the decoder stops there.
      if (end_seen_) return ended;
      const Status status = next_chunk();
      if (status != ok) return status;
    }
  }
  return ok;
}

PngChunkFilter::Status PngChunkFilter::end_of_file() {
  if (std::ferror(file_)) return failed;
  ended_early_ = true;
  return ended;
}

// Reads chunk headers until one is kept; the chunks before it are passed over.
PngChunkFilter::Status PngChunkFilter::next_chunk() {
  for (;;) {
    const size_t got = std::fread(header_, 1, HEADER_BYTES, file_);
    if (got < HEADER_BYTES) return end_of_file();
    const uint32_t length = (uint32_t{header_[0]} << 24) | (uint32_t{header_[1]} << 16) |
                            (uint32_t{header_[2]} << 8) | header_[3];
    const uint8_t* type = header_ + 4;
    const bool well_formed = length <= MAX_CHUNK_LENGTH && is_letter(type[0]) && is_letter(type[1]) &&
                             is_letter(type[2]) && is_letter(type[3]);
    // Bit 5 of the first letter (lower case) marks a chunk a decoder may skip.
    const bool ancillary = (type[0] & 0x20) != 0;
    const bool transparency = std::memcmp(type, "tRNS", 4) == 0 && !image_data_seen_;
    if (!first_kept_ || !well_formed || !ancillary || transparency) {
      first_kept_ = true;
      if (std::memcmp(type, "IDAT", 4) == 0) image_data_seen_ = true;
      if (std::memcmp(type, "IEND", 4) == 0) end_seen_ = true;
      header_left_ = HEADER_BYTES;
      body_left_ = uint64_t{length} + CRC_BYTES;
      return ok;
    }
    if (!pass_over(uint64_t{length} + CRC_BYTES)) return failed;
  }
}

// A seek where the file allows one; a FIFO is read through. A seek past the
// end is found at the next read, as the file ending inside the chunk.
bool PngChunkFilter::pass_over(uint64_t bytes) {
  if (std::fseek(file_, static_cast<long>(bytes), SEEK_CUR) == 0) return true;
  uint8_t scrap[4096];
  while (bytes > 0) {
    const size_t count = bytes < sizeof scrap ? static_cast<size_t>(bytes) : sizeof scrap;
    const size_t got = std::fread(scrap, 1, count, file_);
    if (got < count) return !std::ferror(file_);
    bytes -= got;
  }
  return true;
}
