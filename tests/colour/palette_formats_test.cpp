/*
 * Builds palette files in memory, one builder per format, and checks what read_palette_bytes makes
 * of them: the format it names, the number of colours it reports and the entries in six bits. The
 * builders start from a list of 8-bit colours, and six_bit works out the wanted entries from that
 * same list without the reader. Further tests hold the line between 6-bit and 8-bit raw files,
 * which the values of the first 768 bytes decide, and feed in cut or malformed files.
 */
#include "colour/palette_formats.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/png_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Colour8 {
  uint8_t r, g, b;
};

// Distinct colours with values across the whole 8-bit range.
std::vector<Colour8> listed(int count) {
  std::vector<Colour8> out;
  // Red falls by one per entry, so up to 256 entries all differ; at 256 the casts wrap and the
  // list starts again with entry 0's 255, 0, 0. That first red lies above 63, which keeps a raw
  // file of these colours from being read as a 6-bit palette.
  for (int i = 0; i < count; ++i)
    out.push_back({static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 % 256), static_cast<uint8_t>(i * 61 % 256)});
  return out;
}

// What every format must give: >> 2, the missing entries copies of the first.
std::array<Rgb, PALETTE_ENTRIES> six_bit(const std::vector<Colour8>& colours) {
  std::array<Rgb, PALETTE_ENTRIES> out{};
  for (size_t i = 0; i < PALETTE_ENTRIES; ++i) {
    // With listed(16), entries 16 to 255 all repeat the first colour, 255, 0, 0, which comes out
    // as 63, 0, 0. The list must hold at least one colour.
    const Colour8& c = colours[i < colours.size() ? i : 0];
    out[i] = Rgb{static_cast<uint8_t>(c.r >> 2), static_cast<uint8_t>(c.g >> 2), static_cast<uint8_t>(c.b >> 2)};
  }
  return out;
}

Bytes raw(const std::vector<Colour8>& colours) {
  Bytes out;
  for (const auto& c : colours) out.insert(out.end(), {c.r, c.g, c.b});
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes jasc(const std::vector<Colour8>& colours, const char* end = "\r\n") {
  std::string s = std::string("JASC-PAL") + end + "0100" + end + std::to_string(colours.size()) + end;
  for (const auto& c : colours) s += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + end;
  return text(s);
}

Bytes gimp(const std::vector<Colour8>& colours) {
  // The name, column, comment and blank lines hold no colour and must not be counted; the colour
  // lines mix spaces and tabs and end in a name the reader has to pass over.
  std::string s = "GIMP Palette\nName: Game\nColumns: 8\n#\n# a comment\n\n";
  for (size_t i = 0; i < colours.size(); ++i) {
    const auto& c = colours[i];
    s += "  " + std::to_string(c.r) + "\t" + std::to_string(c.g) + "  " + std::to_string(c.b) + "\tIndex " +
         std::to_string(i) + "\n";
  }
  return text(s);
}

void put_le(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes riff(const std::vector<Colour8>& colours, bool chunk_before = false) {
  Bytes data;
  put_le(data, 0x0300, 2);
  put_le(data, static_cast<uint32_t>(colours.size()), 2);
  // Four bytes a colour, the last left at 0: with the version and count before them, 16 colours
  // make 4 + 64 = 68 bytes of data.
  for (const auto& c : colours) data.insert(data.end(), {c.r, c.g, c.b, 0});
  Bytes body = text("PAL ");
  if (chunk_before) {
    body.insert(body.end(), {'n', 'o', 't', 'e'});
    // The size says 3 though four bytes follow, since RIFF leaves the pad byte out of it. A reader
    // that stepped on by 3 alone would land on the pad and miss the data chunk.
    put_le(body, 3, 4);
    body.insert(body.end(), {'a', 'b', 'c', 0});   // odd size: padded
  }
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  put_le(body, static_cast<uint32_t>(data.size()), 4);
  body.insert(body.end(), data.begin(), data.end());
  Bytes out = text("RIFF");
  // Counts everything after this field, the form type included: 4 + 8 + 68 = 80 for 16 colours and
  // no chunk before, in a file of 88 bytes.
  put_le(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes indexed_png(const std::vector<Colour8>& colours, uint8_t colour_type = 3) {
  test_support::PngLayout layout{4, 2, 8, colour_type, 0};
  std::vector<uint16_t> samples(size_t{8} * test_support::png_channels(colour_type), 1);
  // The PLTE chunk goes in whatever the colour type, so type 2 gives an RGB picture that carries a
  // palette and still must not be read as a palette file.
  return test_support::make_png(layout, samples, {test_support::png_chunk("PLTE", raw(colours))});
}

Bytes act(const std::vector<Colour8>& colours, uint16_t count, uint16_t transparent) {
  Bytes out = raw(colours);
  // Unlisted entries are zeros in the file, yet the palette must repeat the first colour there, so
  // the reader has to go by the count in the footer.
  out.resize(PALETTE_BYTES, 0);
  // The footer's two numbers go high byte first and bring the file to 772 bytes; a count of 300 is
  // written 01 2C.
  out.insert(out.end(), {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),
                         static_cast<uint8_t>(transparent >> 8), static_cast<uint8_t>(transparent)});
  return out;
}

Bytes with_tail(Bytes bytes, size_t extra, uint8_t value) {
  bytes.insert(bytes.end(), extra, value);
  return bytes;
}

struct Case {
  const char* name;
  Bytes file;
  PaletteFormat format;
  std::vector<Colour8> colours;   // the ones the palette must hold
  int count;                      // the colours the file lists
};

TEST(PaletteFormats, EachFormatGivesItsColoursInSixBits) {
  const auto full = listed(256);
  const auto sixteen = listed(16);
  const auto three_hundred = listed(300);
  const std::vector<Case> cases = {
      {"8-bit raw", raw(full), PaletteFormat::eight_bit_raw, full, 256},
      {"8-bit raw, bytes after the 768th", with_tail(raw(full), 100, 0xEE), PaletteFormat::eight_bit_raw, full, 256},
      {"ACT of 256", act(full, 256, 0xFFFF), PaletteFormat::photoshop_act, full, 256},
      {"ACT of 16, transparent index", act(sixteen, 16, 3), PaletteFormat::photoshop_act, sixteen, 16},
      {"772 bytes, no plausible footer: raw", act(full, 0, 0xFFFF), PaletteFormat::eight_bit_raw, full, 256},
      {"772 bytes, count above 256: raw", act(full, 300, 0xFFFF), PaletteFormat::eight_bit_raw, full, 256},
      {"JASC-PAL CR LF", jasc(full), PaletteFormat::jasc_pal, full, 256},
      {"JASC-PAL LF, 16", jasc(sixteen, "\n"), PaletteFormat::jasc_pal, sixteen, 16},
      {"GIMP", gimp(full), PaletteFormat::gimp, full, 256},
      {"GIMP, 16", gimp(sixteen), PaletteFormat::gimp, sixteen, 16},
      {"GIMP, 300: the first 256", gimp(three_hundred), PaletteFormat::gimp,
       std::vector<Colour8>(three_hundred.begin(), three_hundred.begin() + 256), 300},
      {"RIFF", riff(full), PaletteFormat::riff, full, 256},
      {"RIFF, another chunk first, 16", riff(sixteen, true), PaletteFormat::riff, sixteen, 16},
      {"indexed PNG, 256", indexed_png(full), PaletteFormat::png, full, 256},
      {"indexed PNG, 16", indexed_png(sixteen), PaletteFormat::png, sixteen, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaletteReading reading = read_palette_bytes(c.file);
    ASSERT_EQ(reading.format, c.format) << palette_format_name(reading.format);
    EXPECT_EQ(reading.colours, c.count);
    const auto wanted = six_bit(c.colours);
    for (size_t i = 0; i < PALETTE_ENTRIES; ++i) {
      ASSERT_EQ(reading.palette[i].red, wanted[i].red) << "entry " << i;
      ASSERT_EQ(reading.palette[i].green, wanted[i].green) << "entry " << i;
      ASSERT_EQ(reading.palette[i].blue, wanted[i].blue) << "entry " << i;
    }
  }
  // A byte order mark before a text format is passed over.
  Bytes marked = text("\xEF\xBB\xBF");
  const Bytes plain = jasc(sixteen);
  marked.insert(marked.end(), plain.begin(), plain.end());
  EXPECT_EQ(read_palette_bytes(marked).format, PaletteFormat::jasc_pal);
}

// Every file that was a 6-bit palette before is one now, byte for byte,
// whatever follows its first 768 bytes and whatever its size.
TEST(PaletteFormats, SixBitFilesAsBefore) {
  Bytes six(PALETTE_BYTES);
  // 11 is odd, so the remainders run through every value from 0 to 63 and none reaches 64.
  for (size_t i = 0; i < six.size(); ++i) six[i] = static_cast<uint8_t>((i * 11) % 64);
  for (const Bytes& file : {six, with_tail(six, 32, 0xFF), with_tail(six, 4, 0x00), with_tail(six, 20000, 'J')}) {
    const PaletteReading reading = read_palette_bytes(file);
    ASSERT_EQ(reading.format, PaletteFormat::six_bit_raw);
    EXPECT_EQ(0, std::memcmp(reading.palette.data(), six.data(), PALETTE_BYTES));
  }
  // One value of 64 among the first 768 makes it 8-bit.
  Bytes eight = six;
  eight[700] = 64;
  const PaletteReading reading = read_palette_bytes(eight);
  EXPECT_EQ(reading.format, PaletteFormat::eight_bit_raw);
  // Byte 700 is 3 * 233 + 1, the green of entry 233, and 64 >> 2 is 16. The values below 64 are
  // now shifted too: six[1] is 11 and comes out as 2.
  EXPECT_EQ(reading.palette[233].green, 16);
  EXPECT_EQ(reading.palette[0].green, six[1] >> 2);
}

TEST(PaletteFormats, FilesOfNoKnownFormat) {
  const auto sixteen = listed(16);
  Bytes riff_cut = riff(sixteen);
  riff_cut.resize(riff_cut.size() - 10);
  Bytes riff_huge_chunk = riff(sixteen);
  // Bytes 16 to 19 hold this size, after the RIFF tag, its size, the form type and the data tag;
  // with byte 19 still 0 it reads 0x00FFFFFF.
  riff_huge_chunk[16] = 0xFF;   // the data chunk's size, far past the file
  riff_huge_chunk[17] = 0xFF;
  riff_huge_chunk[18] = 0xFF;
  Bytes png_cut = indexed_png(sixteen);
  // The signature and IHDR take 33 bytes, so 40 bytes stop before the first palette entry.
  png_cut.resize(40);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"767 bytes", Bytes(767, 200)},
      {"plain text", text("red green blue\n")},
      {"JASC-PAL, count above its lines", text("JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n")},
      {"JASC-PAL, count 0", text("JASC-PAL\n0100\n0\n")},
      {"JASC-PAL, wrong version", text("JASC-PAL\n0200\n1\n1 2 3\n")},
      {"JASC-PAL, value above 255", text("JASC-PAL\n0100\n1\n1 256 3\n")},
      {"JASC-PAL, two values", text("JASC-PAL\n0100\n1\n1 2\n")},
      {"JASC-PAL, a word after the colour", text("JASC-PAL\n0100\n1\n1 2 3 red\n")},
      {"JASC-PAL, negative value", text("JASC-PAL\n0100\n1\n1 -2 3\n")},
      {"GIMP, no colours", text("GIMP Palette\nName: none\n")},
      {"GIMP, value above 255", text("GIMP Palette\n1 2 3\n999 0 0\n")},
      {"GIMP, a line of text", text("GIMP Palette\n1 2 3\nthis is no colour\n")},
      {"RIFF without PAL", text("RIFF\x04\0\0\0WAVE")},
      {"RIFF without data", text(std::string("RIFF\x04\0\0\0PAL ", 12))},
      {"RIFF cut inside its colours", riff_cut},
      {"RIFF chunk size past the end", riff_huge_chunk},
      {"RGB PNG", indexed_png(sixteen, 2)},
      {"PNG cut before its palette", png_cut},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_palette_bytes(file).format, PaletteFormat::none);
  }
}

}  // namespace
