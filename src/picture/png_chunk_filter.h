// The bytes of a PNG file as the decoder is given them: the chunks that
// cannot change a pixel are left out, so that however many there are and
// however large (text, compressed text, ICC profiles, Exif, times, unknown
// ancillary chunks), none is held in memory, inflated or counted against
// the decoder's limits. What is kept: the signature and every chunk up to
// and including the first (IHDR, or whatever stands in its place), every
// critical chunk (PLTE, IDAT, IEND, unknown ones, which the decoder
// refuses), tRNS before the image data, and any chunk whose length or type
// is not well formed, so that the decoder judges the file as before.
//
// Chunks left out are passed over unread: their CRCs are not checked, as a
// decoder skips ancillary chunks whose CRC does not match.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

class PngChunkFilter {
 public:
  // Status of a read, as the decoder's stream callback returns it.
  enum Status { ok = 0, ended, failed };

  // From the first byte of the file.
  void start(std::FILE* file);
  // Exactly `length` bytes of the kept stream into `dest`, or ended when the
  // file ends first, failed on a read error.
  Status read(uint8_t* dest, size_t length);
  // A read found the end of the file: the decoder forgives a file cut inside
  // IEND's CRC, which is still a cut file.
  bool ended_early() const { return ended_early_; }

 private:
  Status next_chunk();
  Status end_of_file();
  bool pass_over(uint64_t bytes);

  static constexpr size_t HEADER_BYTES = 8;   // length, type
  std::FILE* file_ = nullptr;
  uint8_t header_[HEADER_BYTES] = {};
  size_t header_left_ = 0;     // bytes of header_ still to give, from its end
  uint64_t body_left_ = 0;     // data and CRC of the kept chunk still to give
  bool first_kept_ = false;    // the first chunk has been kept
  bool image_data_seen_ = false;
  bool end_seen_ = false;
  bool ended_early_ = false;
};
