// Text on the graphics screen with the built-in 6 x 6 font, and the 1-bit
// image blits under it. Without the graphics display draw_text prints.
#pragma once
#include <cstdint>

constexpr int FONT_CELL = 6;
constexpr int FONT_ROW_BYTES = 192;    // 256 glyphs of 6 pixels, 8 pixels a byte
constexpr int FONT_ROWS = 6;

// 1,536 x 6 pixels, row by row, bit 7 of a byte leftmost; code c owns pixel
// columns 6c to 6c + 5.
extern const uint8_t (&system_font)[FONT_ROW_BYTES * FONT_ROWS];

// Paints a w x h part of a 1-bit image (row length in bytes) into a byte
// block, clipped to the screen: ink for set bits, paper for clear ones; the
// transparent form leaves the block alone under clear bits.
using BitBlit = void (*)(int w, int h, int sx, int sy, const uint8_t* bits, int bits_row, int dx, int dy,
                         uint8_t* destination, int destination_row, int ink, int paper);
void blit_bits(int w, int h, int sx, int sy, const uint8_t* bits, int bits_row, int dx, int dy,
               uint8_t* destination, int destination_row, int ink, int paper);
void blit_bits_transparent(int w, int h, int sx, int sy, const uint8_t* bits, int bits_row, int dx, int dy,
                           uint8_t* destination, int destination_row, int ink, int paper);

// The text in capitals, its cells on rows y + 1 to y + 6 from column x on,
// no wrapping. Prints the text and a newline when the graphics display is off.
void draw_text(const char* text, int x, int y, int ink, BitBlit bit_blit, int paper);

// A stage's progress line: at column 0 of the given row, black on mid grey,
// each cell replacing its pixels. Nothing at all without the graphics display.
void draw_progress_line(int row, const char* text);
