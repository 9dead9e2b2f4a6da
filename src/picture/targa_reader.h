// The Targa reader: true-colour pictures (types 2 and 10; 16, 24, 32 bits),
// checked at the open, then read line by line, as often as rewound, as
// three 6-bit component lines. A reader is a record its caller holds; any
// number may be open at once.
#pragma once
#include <cstdint>
#include <string>

#include "files/buffered_file.h"

struct TargaReader {
  TargaReader() = default;
  ~TargaReader();
  TargaReader(const TargaReader&) = delete;
  TargaReader& operator=(const TargaReader&) = delete;

  std::string name;
  BufferedFile stream{};
  int32_t pixel_offset = 0;
  int16_t width = 0;
  int16_t height = 0;
  int16_t x_origin = 0;        // where the preview sits on the screen
  int16_t y_origin = 0;
  int16_t bytes_per_pixel = 0;
  int32_t line_bytes = 0;
  int compressed = 0;
  int bottom_up = 0;
  uint8_t* line = nullptr;     // the file's line, with room for a packet's spill
  int32_t carry = 0;           // bytes of the next line already in the spill
  uint8_t* component_line[3] = {};
  int component_bits = 6;      // 8: the lines keep the file's 8 bits (5-bit ones widened)
  uint8_t* alpha_line = nullptr;   // made from the file's line when asked for
  int alpha_bits = 0;              // as the descriptor declares them
  int open = 0;
};

// The picture's header checked and its buffers made; every failure is
// reported and leaves the reader closed. The lines begin after a rewind.
int targa_open(TargaReader* reader, const char* name);
void targa_close(TargaReader* reader);

int rewind_targa(TargaReader* reader);     // also resets the run-length carry
int read_targa_line(TargaReader* reader);  // the next line into the component lines (0 red, 1 green, 2 blue)
// Whether the picture carries alpha (a 32-bit or 16-bit one whose descriptor
// declares alpha bits), and the alpha of the line read last, 0 to 255,
// worked out when asked for: 255 everywhere in a picture without alpha.
int targa_has_alpha(const TargaReader& reader);
const uint8_t* targa_alpha_line(TargaReader* reader);
