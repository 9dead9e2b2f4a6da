// libFuzzer target: any bytes as a picture file named PICTURE.PNG, loaded
// and then reread line by line the way the frame pipeline rereads a
// picture, through the loader's accessors: the signature decides between
// the PNG and the Targa reader, as for the user's files.
//
// Before the bytes are written, the CRC of every chunk is made to match its
// contents: otherwise nearly every mutation would only be refused at the
// checksum, and the chunk parsing and decoding behind it would go unseen.
// (Refusing bad CRCs is left to the unit tests.)
//
// Each input goes to one file in a private directory (under TMPDIR, or in
// /dev/shm when there is one). Afterwards the arena must be whole again.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "memory/arena.h"
#include "picture/picture_reader.h"

namespace {

// Room for previews of a few megapixels; larger pictures take the
// allocator's refusal, a path worth covering too.
constexpr uint32_t FUZZ_ARENA_PARAGRAPHS = (8u << 20) / PARAGRAPH;
constexpr size_t SIGNATURE_BYTES = 8;

const std::string* picture_name = nullptr;

void start_once() { picture_name = &start_fuzz_scratch("PICTURE.PNG", FUZZ_ARENA_PARAGRAPHS); }

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void fix_crcs(std::vector<uint8_t>& file) {
  size_t at = SIGNATURE_BYTES;
  while (at + 12 <= file.size()) {
    const size_t length = be32(&file[at]);
    if (length > file.size() - at - 12) break;
    const uLong crc = crc32(0, &file[at + 4], static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (start_once(), true);
  (void)started;

  std::vector<uint8_t> file(data, data + size);
  fix_crcs(file);
  write_fuzz_picture(file.data(), file.size());
  {
    PictureReader reader;
    if (load_picture(&reader, picture_name->c_str(), kind_targa, StageHooks{})) {
      const int16_t height = picture_height(reader);
      const int16_t width = picture_width(reader);
      if (rewind_picture(&reader)) {
        unsigned sum = 0;
        for (int16_t i = 0; i < height; ++i) {
          if (!read_picture_line(&reader)) break;
          // Touch every component, so that a line shorter than the width shows.
          for (int c = 0; c < 3; ++c) sum += picture_component_line(reader, c)[width - 1];
        }
        if (sum == 0xFFFFFFFFu) std::puts("");
      }
    }
  }
  unlink(picture_name->c_str());
  check_arena_whole();
  return 0;
}
