// Colour chunk data of the animation files (chunk type 11 of FLI, 4 of FLC,
// the same layout in 6 or 8 bits a component): the palette entries a player
// loads for a frame. The byte layout is described in the .cpp. Every
// encoder of chunk data says "nothing changed" the same way: it returns
// its destination, nothing written.
#pragma once
#include <cstdint>

constexpr int COLOUR_FULL_BYTES = 772;  // the data of a whole-palette chunk

// The whole palette (768 bytes): returns destination + 772.
uint8_t* encode_colour_full(const uint8_t* palette, uint8_t* destination);
// The entries that differ from old to new, in packets of consecutive changed
// entries. Returns the end of the data, padded to an even length;
// destination itself, nothing written, when the palettes are equal.
uint8_t* encode_colour_delta(const uint8_t* old_palette, const uint8_t* new_palette,
                             uint8_t* destination, int entries = 256);
// The entries from the first changed to the last changed one, as one packet
// whatever lies between: one player takes each packet's skip as an absolute
// entry number, two mishandle a second packet. Entries of three bytes in
// either precision. Returns the end, padded to an even length; destination
// itself, nothing written, when the palettes are equal.
uint8_t* encode_colour_range(const uint8_t* old_palette, const uint8_t* new_palette, uint8_t* destination);
