// A PNG picture in the loader's slot: opened, read once into the grey
// preview in current_picture (as the Targa reader does), then read line by
// line again by the frame pipeline through the loader's accessors
// (targa_reader.h), which hand over to these while a PNG is open. Every
// failure is reported here, with the picture's name.
#pragma once
#include <cstdint>

// The file opens and begins with the PNG signature.
bool file_starts_as_png(const char* name);

int png_load(const char* name);   // success flag
void png_unload();                // also frees current_picture

int png_loaded();
int16_t png_loaded_width();
int16_t png_loaded_height();
const uint8_t* png_loaded_component_line(int component);   // 0 red, 1 green, 2 blue
int png_loaded_has_alpha();                                 // an alpha channel or tRNS
const uint8_t* png_loaded_alpha_line();                     // 0 clear .. 255 opaque
int png_loaded_rewind();
int png_loaded_read_line();
