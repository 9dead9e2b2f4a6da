// The palette files people have, told apart by their content and read into
// the program's 256 6-bit entries. A pure function of the file's bytes.
//
//   6-bit raw (.COL)   768 bytes or more, the first 768 all 0..63: red,
//                      green, blue of 256 entries, used as they stand;
//                      bytes beyond the first 768 are ignored
//   indexed PNG        the PNG signature, colour type 3: its PLTE
//   RIFF palette       "RIFF" size "PAL ", a "data" chunk of u16 version,
//                      u16 count, then count entries of red, green, blue, flags
//   JASC-PAL           text: "JASC-PAL", "0100", the count, then one
//                      "red green blue" line per colour
//   GIMP palette       text: "GIMP Palette", optional "Name:" and "Columns:"
//                      lines and "#" comments, then "red green blue [name]" lines
//   8-bit raw          768 bytes or more with a value above 63: 256 entries;
//                      bytes beyond the first 768 are ignored
//   Photoshop .ACT     772 bytes with a value above 63 among the first 768
//                      and a plausible footer: u16 big-endian count of the
//                      colours used, u16 transparent index (0xFFFF: none)
//
// Everything but 6-bit raw holds 8-bit values, which become 6-bit by >> 2
// (and are kept as they are beside that, for 8-bit outputs).
// Fewer than 256 colours: the remaining entries are copies of the first, so
// that fitting, which prefers the lowest index on ties, never picks them.
// More than 256 (a GIMP or JASC list can be longer): the first 256.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "colour/rgb.h"

enum class PaletteFormat { none, six_bit_raw, eight_bit_raw, photoshop_act, jasc_pal, gimp, riff, png };

struct PaletteReading {
  PaletteFormat format = PaletteFormat::none;   // none: no palette file of a known kind
  int colours = 0;                              // the colours the file lists
  std::array<Rgb, PALETTE_ENTRIES> palette{};   // 6-bit
  // The same entries as the file holds them, 8-bit: what an FLC carries.
  // A 6-bit raw file's are widened as (v << 2) | (v >> 4).
  std::array<Rgb8, PALETTE_ENTRIES> palette8{};
};

PaletteReading read_palette_bytes(std::span<const uint8_t> bytes);

// The format's name for messages ("JASC-PAL", "8-bit raw", ...).
const char* palette_format_name(PaletteFormat format);
