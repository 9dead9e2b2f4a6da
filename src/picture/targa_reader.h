// The Targa reader: true-colour pictures (types 2 and 10; 16, 24, 32 bits),
// checked at the open, read once into a grey preview, then line by line
// again as three 6-bit component lines.
#pragma once
#include <cstdint>
#include "display/raster.h"

constexpr int kind_targa = 2;

// The one slot for the Raster of the picture being worked on.
extern Raster* current_picture;

int load_picture(const char* name, int kind);
int show_picture();
void close_picture();

// While a picture is open, for the frame pipeline.
int targa_is_open();
int16_t targa_width();
int16_t targa_height();
int targa_bottom_up();
const uint8_t* targa_component_line(int component);   // 0 red, 1 green, 2 blue
// Whether the picture carries alpha (a 32-bit or 16-bit one whose descriptor
// declares alpha bits), and the alpha of the line read last, 0 to 255,
// worked out when asked for: 255 everywhere in a picture without alpha.
int targa_has_alpha();
const uint8_t* targa_alpha_line();
int rewind_targa();      // also resets the run-length carry
int read_targa_line();
