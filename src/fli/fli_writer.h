// The FLI animation file (magic 0xAF11, 320 x 200, 256 colours, 6-bit
// palette): a 128-byte header kept in memory and rewritten at the end, then
// frames of a colour chunk and a pixel chunk built in the caller's buffer.
#pragma once
#include <cstdint>

constexpr uint32_t COMPRESSION_BUFFER_BYTES = 65060;
constexpr int FLI_PIXELS = 64000;

extern int fli_created;   // 1 once this run has created the animation file

int fli_create(uint8_t* buffer, const char* name, const uint8_t* pixels, const uint8_t* palette,
               int speed);
int fli_add_frame(uint8_t* buffer, const uint8_t* old_pixels, const uint8_t* old_palette,
                  const uint8_t* new_pixels, const uint8_t* new_palette);
int fli_finish(uint8_t* buffer, const uint8_t* last_pixels, const uint8_t* last_palette,
               const uint8_t* first_pixels, const uint8_t* first_palette);
int fli_close();
uint32_t build_frame(uint8_t* buffer, const uint8_t* old_pixels, const uint8_t* old_palette,
                     const uint8_t* new_pixels, const uint8_t* new_palette, int kind);
uint32_t write_frame(uint8_t* buffer, const uint8_t* old_pixels, const uint8_t* old_palette,
                     const uint8_t* new_pixels, const uint8_t* new_palette, int kind);
