/*
 * Writes PNG files to a scratch directory and checks what PngPicture, and the picture loader above
 * it, make of them. For good pictures, make_picture works out the expected colours and alpha from
 * the samples, read_all reads the file twice with a rewind between, and six_bits brings the
 * expectation down to the reader's 0..63 scale. Broken files are good ones cut, altered or given a
 * new header, with valid checksums where the fault lies behind them. The loader tests share a
 * fixture that compares the arena's free paragraphs before and after.
 */
#include "picture/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "picture/picture_reader.h"
#include "picture/picture_source.h"
#include "picture_fixtures.h"
#include "support/png_writer.h"
#include "support/targa_writer.h"

using namespace picture_test;
using test_support::make_png;
using test_support::png_chunk;
using test_support::png_chunk_offset;
using test_support::PngLayout;
using test_support::ScratchDir;
using test_support::write_file;

namespace {

struct Rgba {
  std::vector<uint8_t> rgb;     // 3 bytes a pixel, 0..255
  std::vector<uint8_t> alpha;   // 1 byte a pixel
};

// A PNG picture's samples with what decoders give for them by default.
struct Picture {
  PngLayout layout;
  // One entry a channel, interleaved pixel by pixel, unpacked whatever the depth: palette indexes
  // for colour type 3.
  std::vector<uint16_t> samples;
  std::vector<std::vector<uint8_t>> chunks;   // PLTE, tRNS
  Rgba expected;
};

// A 16-bit sample keeps its high byte (0x1234 gives 0x12). Smaller depths are stretched over the
// full range: at depth 2 the divisor is 3, so 2 gives 2 * 255 / 3 = 170 and the largest value, 3,
// gives 255.
uint8_t to_eight_bits(uint16_t v, int depth) {
  if (depth == 16) return static_cast<uint8_t>(v >> 8);
  return static_cast<uint8_t>(v * 255 / ((1 << depth) - 1));
}

// The tRNS chunk of grey and RGB pictures stores its sample values as two bytes, high byte first,
// even when the picture's depth is 8 or less.
std::vector<uint8_t> be16s(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// Random samples of the layout (small pictures of odd widths, so that the
// packed bits of a row end inside a byte), and their expected colours.
// trns: the tRNS chunk is added, matching the sample value of pixel 0 (or,
// for palettes, giving the first entries alpha values).
Picture make_picture(uint8_t depth, uint8_t colour_type, bool trns, uint32_t seed) {
  Picture p;
  // Thirteen pixels at depth 1 take 13 bits, so the second byte of a row has three unused bits.
  // The interlace field starts at 0; a caller may change it afterwards, since samples and expected
  // colours do not depend on it.
  p.layout = PngLayout{13, 7, depth, colour_type, 0};
  const int channels = test_support::png_channels(colour_type);
  const size_t pixels = size_t{p.layout.width} * p.layout.height;
  std::mt19937 random(seed);
  // The palette gets exactly this many entries, so no sample points beyond it: 200 at depth 8,
  // where PLTE is shorter than the 256 indexes a byte could hold, and 2, 4 or 16 at the smaller
  // depths.
  const uint32_t range = colour_type == 3 ? std::min(1u << depth, 200u) : 1u << depth;
  p.samples.resize(pixels * channels);
  for (auto& s : p.samples) s = static_cast<uint16_t>(random() % range);

  std::vector<uint8_t> palette;
  std::vector<uint8_t> palette_alpha;
  if (colour_type == 3) {
    for (uint32_t i = 0; i < range * 3; ++i) palette.push_back(static_cast<uint8_t>(random()));
    // PLTE goes in before tRNS, the order the PNG format demands.
    p.chunks.push_back(png_chunk("PLTE", palette));
    if (trns) {
      // Shorter than the palette: index 1 gets alpha 77, while an index of 3 or more has no entry
      // and stays opaque.
      palette_alpha = {0, 77, 200};
      p.chunks.push_back(png_chunk("tRNS", palette_alpha));
    }
  } else if (trns && colour_type == 0) {
    p.chunks.push_back(png_chunk("tRNS", be16s({p.samples[0]})));
  } else if (trns && colour_type == 2) {
    p.chunks.push_back(png_chunk("tRNS", be16s({p.samples[0], p.samples[1], p.samples[2]})));
  }

  p.expected.rgb.resize(pixels * 3);
  // Opaque unless an alpha channel or tRNS says otherwise below.
  p.expected.alpha.assign(pixels, 255);
  for (size_t i = 0; i < pixels; ++i) {
    const uint16_t* s = &p.samples[i * channels];
    uint8_t* rgb = &p.expected.rgb[i * 3];
    switch (colour_type) {
      case 0:
      case 4:
        rgb[0] = rgb[1] = rgb[2] = to_eight_bits(s[0], depth);
        if (colour_type == 4) p.expected.alpha[i] = to_eight_bits(s[1], depth);
        // The full sample is compared, not its 8-bit form: at depth 16, if pixel 0 is 0x1234, a
        // sample 0x1256 has the same high byte but must stay opaque.
        if (trns && colour_type == 0 && s[0] == p.samples[0]) p.expected.alpha[i] = 0;
        break;
      case 3:
        for (int c = 0; c < 3; ++c) rgb[c] = palette[s[0] * 3 + c];
        if (s[0] < palette_alpha.size()) p.expected.alpha[i] = palette_alpha[s[0]];
        break;
      // Colour types 2 and 6. All three components must match for tRNS to make a pixel
      // transparent.
      default:
        for (int c = 0; c < 3; ++c) rgb[c] = to_eight_bits(s[c], depth);
        if (colour_type == 6) p.expected.alpha[i] = to_eight_bits(s[3], depth);
        if (trns && s[0] == p.samples[0] && s[1] == p.samples[1] && s[2] == p.samples[2]) p.expected.alpha[i] = 0;
        break;
    }
  }
  return p;
}

// Every row read, then (after a rewind) every row again; the two readings
// must agree.
Rgba read_all(PngPicture& png) {
  Rgba out;
  // The first pass relies on open having left the picture at row 0. The second may be served from
  // rows the reader kept or by decoding the file again, depending on the picture's size, and must
  // not show the difference.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      EXPECT_TRUE(png.rewind()) << png.error();
    }
    Rgba reading;
    for (int32_t y = 0; y < png.height(); ++y) {
      if (!png.read_row()) {
        // The caller then gets the last complete reading: nothing if the first pass failed, the
        // first pass's pixels if the second did.
        ADD_FAILURE() << "row " << y << ": " << png.error();
        return out;
      }
      for (int32_t x = 0; x < png.width(); ++x) {
        for (int c = 0; c < 3; ++c) reading.rgb.push_back(png.component_line(c)[x]);
        reading.alpha.push_back(png.alpha_line()[x]);
      }
    }
    if (pass == 1) {
      // Compared inside EXPECT_TRUE, so a difference prints one line and not both pictures in
      // full.
      EXPECT_TRUE(reading.rgb == out.rgb && reading.alpha == out.alpha) << "the second reading differs";
    }
    out = reading;
  }
  return out;
}

// Drops the two low bits, as the reader's components do: 255 becomes 63 and 40 becomes 10.
std::vector<uint8_t> six_bits(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out(rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) out[i] = static_cast<uint8_t>(rgb[i] >> 2);
  return out;
}

struct Kind {
  uint8_t depth;
  uint8_t colour_type;
  bool trns;
};

// The 15 pairs of depth and colour type that the PNG format allows, plus six with tRNS. Types 4
// and 6 appear without tRNS because the format forbids it where there is an alpha channel.
const Kind EVERY_KIND[] = {
    {1, 0, false}, {2, 0, false}, {4, 0, false}, {8, 0, false}, {16, 0, false}, {8, 0, true}, {16, 0, true},
    {8, 2, false}, {16, 2, false}, {8, 2, true},  {16, 2, true}, {1, 3, false}, {2, 3, false}, {4, 3, false},
    {8, 3, false}, {8, 3, true},  {2, 3, true},  {8, 4, false}, {16, 4, false}, {8, 6, false}, {16, 6, false},
};

TEST(PngReader, EveryColourTypeAndDepthInterlacedOrNot) {
  ScratchDir dir;
  uint32_t seed = 1;
  for (const Kind& kind : EVERY_KIND) {
    for (uint8_t interlace : {0, 1}) {
      SCOPED_TRACE("depth " + std::to_string(kind.depth) + " colour type " + std::to_string(kind.colour_type) +
                   (kind.trns ? " tRNS" : "") + (interlace ? " Adam7" : ""));
      // A new seed for every picture, so the plain and the interlaced file of a kind hold
      // different samples and neither can pass on the pixels of the other.
      Picture p = make_picture(kind.depth, kind.colour_type, kind.trns, seed++);
      p.layout.interlace = interlace;
      write_file("p.png", make_png(p.layout, p.samples, p.chunks));
      PngPicture png;
      ASSERT_TRUE(png.open("p.png")) << png.error();
      EXPECT_EQ(png.width(), 13);
      EXPECT_EQ(png.height(), 7);
      EXPECT_EQ(png.interlaced(), interlace == 1);
      const Rgba got = read_all(png);
      EXPECT_EQ(got.rgb, six_bits(p.expected.rgb));
      EXPECT_EQ(got.alpha, p.expected.alpha);
    }
  }
}

// Adam7 pictures smaller than a pass's first pixel have passes without
// pixels; every size up to 9 x 9 against the same picture not interlaced.
TEST(PngReader, SmallInterlacedPicturesOfEverySize) {
  ScratchDir dir;
  for (uint32_t w = 1; w <= 9; ++w) {
    for (uint32_t h = 1; h <= 9; ++h) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      PngLayout layout{w, h, 8, 2, 0};
      std::vector<uint16_t> samples(size_t{w} * h * 3);
      // 37 is odd, so the at most 243 samples all have different byte values. Neighbouring samples
      // lie 37 apart (modulo 256), which still shows after the reader drops two bits, so a pixel
      // put in the wrong place is noticed.
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 37) & 0xFF);
      write_file("plain.png", make_png(layout, samples));
      layout.interlace = 1;
      write_file("adam7.png", make_png(layout, samples));
      PngPicture plain, adam7;
      ASSERT_TRUE(plain.open("plain.png")) << plain.error();
      ASSERT_TRUE(adam7.open("adam7.png")) << adam7.error();
      // The plain file is the reference, so a failure points at how the passes are put together
      // and not at the colour conversion the two share.
      EXPECT_EQ(read_all(adam7).rgb, read_all(plain).rgb);
    }
  }
}

// Rows beyond PNG_HELD_BYTES are decoded again at the second reading.
TEST(PngReader, LargePictureIsDecodedAgainAfterARewind) {
  ScratchDir dir;
  PngLayout layout{8200, 520, 8, 2, 0};
  // Rows are held at 4 bytes a pixel: 8,200 x 520 x 4 = 17,056,000 bytes. If the limit were raised
  // above that, the test would no longer reach the second decoding, and this stops it from passing
  // quietly.
  ASSERT_GT(size_t{layout.width} * layout.height * 4, PNG_HELD_BYTES);
  std::vector<uint16_t> samples(size_t{layout.width} * layout.height * 3);
  // i / 3 is the pixel, i % 3 the component and i / 24600 the row (8,200 x 3 samples). A row
  // starts 9 higher than the one before, 8,200 mod 256 = 8 plus 1 for the row, so a reading that
  // is off by a row gives other values.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i / 3 + i % 3 * 90 + i / 24600) & 0xFF);
  write_file("large.png", make_png(layout, samples, {}, 65536));
  PngPicture png;
  ASSERT_TRUE(png.open("large.png")) << png.error();
  std::vector<uint8_t> expected(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) expected[i] = static_cast<uint8_t>(samples[i] >> 2);
  EXPECT_EQ(read_all(png).rgb, expected);
  // A rewind in the middle of a reading starts from row 0 too.
  ASSERT_TRUE(png.rewind());
  ASSERT_TRUE(png.read_row());
  ASSERT_TRUE(png.read_row());
  ASSERT_TRUE(png.rewind());
  ASSERT_TRUE(png.read_row());
  // Sample 16, the green of pixel 5 in row 0: 5 + 90 + 0 = 95, read as 23. Had the rewind not gone
  // back, this would be row 2, with 113, read as 28.
  EXPECT_EQ(png.component_line(1)[5], expected[5 * 3 + 1]);
}

TEST(PngReader, NoRowBeyondTheLast) {
  ScratchDir dir;
  write_file("one.png", make_png(PngLayout{3, 1, 8, 0, 0}, {10, 20, 30}));
  PngPicture png;
  ASSERT_TRUE(png.open("one.png"));
  EXPECT_TRUE(png.read_row()) << png.error();
  // Reading past the end is a failure with an error text, not a repeat of the last row.
  EXPECT_FALSE(png.read_row());
  EXPECT_FALSE(png.error().empty());
}

TEST(PngReader, Signature) {
  // The ninth byte shows that a longer buffer is accepted and that what follows the signature is
  // not looked at.
  const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0};
  EXPECT_TRUE(is_png_signature(png, 9));
  EXPECT_TRUE(is_png_signature(png, 8));
  EXPECT_FALSE(is_png_signature(png, 7));
  // Padded to eight bytes, so that it is refused for its contents and not for its length.
  const uint8_t text_mode_copy[] = {0x89, 'P', 'N', 'G', '\n', 0x1A, '\n', 0};   // CR LF became LF
  EXPECT_FALSE(is_png_signature(text_mode_copy, 8));
  // Damaged: a bit, a letter, a byte changed, line ends converted either
  // way. Not damaged: a real signature, too short, 'N' changed (as no
  // damaged PNG could be told from other files), or too little left.
  const struct {
    std::vector<uint8_t> bytes;
    bool damaged;
  } cases[] = {
      {{0x09, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, true},
      {{0x89, 'Q', 'N', 'G', '\r', '\n', 0x1A, '\n'}, true},
      {{0x89, 'P', 'N', 'g', '\r', '\n', 0x1A, '\n'}, true},
      {{0x89, 'P', 'N', 'G', '\r', '\n', ' ', '\n'}, true},
      {{0x89, 'P', 'N', 'G', '\r', '\r', '\n', 0x1A}, true},
      {{0x89, 'P', 'N', 'G', '\r', '\n', '\n', 0x1A}, true},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, false},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, false},
      {{0x89, 'P', 'M', 'G', '\r', '\n', 0x1A, '\n'}, false},
      {{0, 0, 'N', 0, 0, 0, 0, 0}, false},
      {{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_damaged_png_signature(c.bytes.data(), c.bytes.size()), c.damaged)
        << std::string(c.bytes.begin(), c.bytes.end());
  }
}

// ---- broken files --------------------------------------------------------

std::vector<uint8_t> good_file() {
  // Random samples hardly compress: 30 rows of 121 bytes (a filter byte and 40 x 3 samples) stay
  // above 3,000 bytes, so with 1,000 bytes to a chunk there are several IDAT chunks, the first one
  // full. The seed is fixed, so repeated calls give the same file; the cases that call this twice,
  // once for the size, depend on that.
  PngLayout layout{40, 30, 8, 2, 0};
  std::vector<uint16_t> samples(40 * 30 * 3);
  std::mt19937 random(7);
  for (auto& s : samples) s = static_cast<uint16_t>(random() & 0xFF);
  return make_png(layout, samples, {}, 1000);
}

std::vector<uint8_t> good_interlaced_file() {
  // As good_file, but with Adam7 and other samples.
  PngLayout layout{40, 30, 8, 2, 1};
  std::vector<uint16_t> samples(40 * 30 * 3);
  std::mt19937 random(8);
  for (auto& s : samples) s = static_cast<uint16_t>(random() & 0xFF);
  return make_png(layout, samples, {}, 1000);
}

std::vector<uint8_t> cut(std::vector<uint8_t> file, size_t size) {
  file.resize(size);
  return file;
}

std::vector<uint8_t> flipped(std::vector<uint8_t> file, size_t at) {
  // XOR with a nonzero mask always changes the byte. at() throws if the offset lies outside the
  // file, so a wrong offset cannot go unnoticed.
  file.at(at) ^= 0x55;
  return file;
}

std::vector<uint8_t> ihdr_only(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type) {
  // Starts from a valid 1 x 1 file and overwrites its IHDR chunk in place. The new chunk has the
  // same 25 bytes (length 4, type 4, data 13, CRC 4), so what follows stays where it was; the
  // image data is still that of the 1 x 1 picture.
  std::vector<uint8_t> file = make_png(PngLayout{1, 1, 8, 0, 0}, {0});
  std::vector<uint8_t> header = {static_cast<uint8_t>(width >> 24),  static_cast<uint8_t>(width >> 16),
                                 static_cast<uint8_t>(width >> 8),   static_cast<uint8_t>(width),
                                 static_cast<uint8_t>(height >> 24), static_cast<uint8_t>(height >> 16),
                                 static_cast<uint8_t>(height >> 8),  static_cast<uint8_t>(height),
                                 depth, colour_type, 0, 0, 0};
  // png_chunk computes a matching CRC, so the reader gets as far as the header's fields and
  // refuses those, not the checksum.
  std::vector<uint8_t> chunk = png_chunk("IHDR", header);
  std::copy(chunk.begin(), chunk.end(), file.begin() + 8);
  return file;
}

// A zlib stream of the given bytes in one IDAT chunk after a 40 x 30 RGB header.
std::vector<uint8_t> with_image_data(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> file = ihdr_only(40, 30, 8, 2);
  // Keeps the signature (8 bytes) and IHDR (25) and drops the 1 x 1 picture's image data and IEND,
  // which are replaced below.
  file.resize(8 + 25);
  const auto idat = png_chunk("IDAT", stream);
  file.insert(file.end(), idat.begin(), idat.end());
  const auto iend = png_chunk("IEND", {});
  file.insert(file.end(), iend.begin(), iend.end());
  return file;
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& raw) {
  // compressBound gives the largest size the stream can have; compress2 then sets size to the
  // bytes it wrote, and the vector is cut to that. Spare bytes would end up in the IDAT chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  out.resize(size);
  return out;
}

// A case of a file that must fail. The contents come from a function, so a file is built when its
// turn comes and not when the table is initialised.
struct Broken {
  const char* name;
  std::vector<uint8_t> (*contents)();
  // Compared with problem(), the text without the file name.
  const char* problem;   // libspng's words; nullptr: any
  // Whether the file itself ends too early. A complete file whose image data holds too few rows is
  // not truncated in this sense.
  bool truncated;
};

const Broken BROKEN[] = {
    {"signature only", [] { return cut(good_file(), 8); }, nullptr, true},
    {"cut inside the header", [] { return cut(good_file(), 20); }, nullptr, true},
    {"cut inside the image data", [] { return cut(good_file(), good_file().size() / 2); }, nullptr, true},
    {"cut inside the last image data", [] { return cut(good_file(), good_file().size() - 20); }, nullptr, true},
    {"bad CRC of the header", [] { return flipped(good_file(), 8 + 8 + 13); }, "invalid chunk checksum", false},
    {"bad CRC of the first image data",
     [] {
       auto file = good_file();
       // Past the chunk's length and type (8 bytes) and its 1,000 data bytes: the first byte of
       // its CRC.
       return flipped(file, png_chunk_offset(file, "IDAT") + 8 + 1000);
     },
     "invalid chunk checksum", false},
    {"bad CRC of the last image data",
     [] {
       auto file = good_file();
       // IEND takes the last 12 bytes, so the byte before it is the last one of the final IDAT
       // chunk's CRC. All the pixels can be decoded before this error is met, and the file must be
       // refused all the same.
       return flipped(file, file.size() - 12 - 1);
     },
     "invalid chunk checksum", false},
    {"bad CRC of the last image data, interlaced",
     [] {
       auto file = good_interlaced_file();
       return flipped(file, file.size() - 12 - 1);
     },
     "invalid chunk checksum", false},
    {"cut right after the image data, interlaced",
     [] { return cut(good_interlaced_file(), good_interlaced_file().size() - 12); }, nullptr, true},
    {"bad CRC of IEND", [] { return flipped(good_file(), good_file().size() - 1); }, "invalid chunk checksum", false},
    {"cut inside the CRC of the last image data", [] { return cut(good_file(), good_file().size() - 14); }, nullptr,
     true},
    {"cut right after the image data", [] { return cut(good_file(), good_file().size() - 12); }, nullptr, true},
    {"cut inside IEND", [] { return cut(good_file(), good_file().size() - 3); }, nullptr, true},
    {"bad zlib stream",
     [] {
       auto stream = compressed(std::vector<uint8_t>(30 * 121, 9));
       // The two-byte zlib header stays intact. The 0xFF after it starts a deflate block of type
       // 3, which is reserved, so inflating fails at once.
       for (size_t i = 2; i < stream.size() && i < 12; ++i) stream[i] = 0xFF;
       return with_image_data(stream);
     },
     nullptr, false},
    {"bad Adler checksum", [] {
       auto stream = compressed(std::vector<uint8_t>(30 * 121, 0));
       // The last byte belongs to the Adler-32 checksum that closes the stream: every row inflates
       // correctly and the end alone is wrong.
       stream.back() ^= 1;
       return with_image_data(stream);
     }, "IDAT stream error", false},
    {"too few rows", [] { return with_image_data(compressed(std::vector<uint8_t>(29 * 121, 0))); },
     "IDAT stream too short", false},
    {"unknown filter type", [] {
       std::vector<uint8_t> raw(30 * 121, 0);
       // The filter byte of row 3, the fourth row; the PNG format defines types 0 to 4.
       raw[121 * 3] = 5;
       return with_image_data(compressed(raw));
     }, "invalid scanline filter", false},
    {"width above 32767", [] { return ihdr_only(32768, 10, 8, 2); }, "image width exceeds user limit", false},
    {"height above 32767", [] { return ihdr_only(10, 32768, 8, 2); }, "image height exceeds user limit", false},
    {"width 0", [] { return ihdr_only(0, 10, 8, 2); }, "invalid image width", false},
    {"bit depth 16 for a palette", [] { return ihdr_only(10, 10, 16, 3); }, "invalid bit depth", false},
    {"colour type 1", [] { return ihdr_only(10, 10, 8, 1); }, "invalid color type", false},
    {"palette picture without PLTE", [] { return ihdr_only(10, 10, 8, 3); }, nullptr, false},
    {"no IHDR", [] {
       auto file = good_file();
       // Removes the 25 bytes of IHDR, so that IDAT follows the signature directly.
       file.erase(file.begin() + 8, file.begin() + 8 + 25);
       return file;
     }, nullptr, false},
};

TEST(PngReader, BrokenFilesAreRefusedWithWhatIsWrong) {
  ScratchDir dir;
  for (const Broken& broken : BROKEN) {
    SCOPED_TRACE(broken.name);
    write_file("broken.png", broken.contents());
    PngPicture png;
    bool ok = png.open("broken.png");
    // The error may come from open, from the rewind or from some row. The stages run in order
    // until one fails, and a broken file has to fail by its last row.
    if (ok) ok = png.rewind();
    for (int32_t y = 0; ok && y < png.height(); ++y) ok = png.read_row();
    ASSERT_FALSE(ok);
    // error() starts with the name the file was opened by, ready to be shown; problem() holds what
    // is wrong.
    EXPECT_EQ(png.error().rfind("broken.png: ", 0), 0u) << png.error();
    EXPECT_FALSE(png.problem().empty());
    if (broken.problem) {
      EXPECT_EQ(png.problem(), broken.problem);
    }
    EXPECT_EQ(png.truncated(), broken.truncated) << png.problem();
    // Nothing but close is useful after a failure, and nothing breaks.
    EXPECT_FALSE(png.read_row() && png.read_row() && png.read_row());
    png.close();
    // A closed picture has nothing to go back to, so the rewind reports failure.
    EXPECT_FALSE(png.rewind());
  }
  PngPicture missing;
  EXPECT_FALSE(missing.open("no such file.png"));
  EXPECT_EQ(missing.error(), "no such file.png: can't open the file");
}

// ---- chunks that do not change a pixel ---------------------------------

std::vector<uint8_t> text_chunk(const char* type, const std::string& keyword, const std::vector<uint8_t>& body) {
  // The layout that tEXt, zTXt and iCCP have in common: a keyword, a zero byte to end it, then
  // whatever the type puts behind it.
  std::vector<uint8_t> data(keyword.begin(), keyword.end());
  data.push_back(0);
  data.insert(data.end(), body.begin(), body.end());
  return png_chunk(type, data);
}

// zTXt and iCCP: a keyword, a zero, compression method 0, a zlib stream.
std::vector<uint8_t> inflating_chunk(const char* type, size_t inflated) {
  std::vector<uint8_t> body = {0};
  // A run of one letter shrinks to a tiny fraction of its size, so 15 MiB of text make only a
  // small chunk in the file.
  const auto stream = compressed(std::vector<uint8_t>(inflated, 'z'));
  body.insert(body.end(), stream.begin(), stream.end());
  return text_chunk(type, "Comment", body);
}

std::vector<std::vector<uint8_t>> copies(const std::vector<uint8_t>& chunk, size_t count) {
  return std::vector<std::vector<uint8_t>>(count, chunk);
}

// Extra chunks for a small picture. A null function means none at that place; the others are
// called only when their case runs, so the large chunks do not all exist at once.
struct Skipped {
  const char* name;
  std::vector<std::vector<uint8_t>> (*before)();   // between IHDR and the image data
  std::vector<std::vector<uint8_t>> (*after)();    // between the image data and IEND
};

const Skipped SKIPPED[] = {
    {"1,001 small text chunks", [] { return copies(text_chunk("tEXt", "Comment", {'h', 'i'}), 1001); }, nullptr},
    {"compressed text inflating to 8.1 MiB", [] { return copies(inflating_chunk("zTXt", 8500000), 1); }, nullptr},
    {"compressed text inflating to 300 MiB in all",
     [] { return copies(inflating_chunk("zTXt", size_t{15} << 20), 20); }, nullptr},
    {"ICC profile of 17 MiB",
     [] {
       std::vector<uint8_t> body = {0};
       // resize leaves the first byte, compression method 0, as it is and fills the rest.
       body.resize(size_t{17} << 20, 0x5A);   // not even a zlib stream: it is never inflated
       return copies(text_chunk("iCCP", "icc", body), 1);
     },
     nullptr},
    {"text above 16 MiB", [] { return copies(text_chunk("tEXt", "Comment", std::vector<uint8_t>(17 << 20, 'x')), 1); },
     nullptr},
    {"time, Exif, gamma, background, unknown ancillary",
     [] {
       // gAMA comes twice, first with the value 0, and prVt is a made-up type whose small first
       // letter marks it as ancillary. None of this may lead to a refusal or change a colour.
       return std::vector<std::vector<uint8_t>>{png_chunk("tIME", {7, 234, 12, 24, 20, 0, 0}),
                                                png_chunk("eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}),
                                                png_chunk("gAMA", {0, 0, 0, 0}), png_chunk("gAMA", {0, 1, 0x86, 0xA0}),
                                                png_chunk("bKGD", {0, 9}), png_chunk("prVt", {1, 2, 3})};
     },
     nullptr},
    {"text with a wrong CRC",
     [] {
       auto chunk = text_chunk("tEXt", "Title", {'x'});
       // Spoils the CRC. A wrong checksum in a skipped chunk is tolerated, while in IHDR, IDAT or
       // IEND it refuses the file.
       chunk.back() ^= 1;
       return copies(chunk, 1);
     },
     nullptr},
    {"text and time after the image data", nullptr,
     [] {
       auto after = copies(text_chunk("tEXt", "Comment", {'e', 'n', 'd'}), 1001);
       after.push_back(png_chunk("tIME", {7, 234, 12, 24, 20, 0, 0}));
       after.push_back(inflating_chunk("zTXt", 8500000));
       return after;
     }},
};

// Whatever the number and size of these chunks, the picture reads as it does
// without them; none is held or inflated, so the largest case (300 MiB of
// inflated text, 17 MiB chunks) costs no memory.
TEST(PngReader, ChunksThatDoNotChangeAPixelAreSkipped) {
  ScratchDir dir;
  const PngLayout layout{2, 2, 8, 0, 0};
  const std::vector<uint16_t> samples = {1, 2, 3, 4};
  for (const Skipped& skipped : SKIPPED) {
    SCOPED_TRACE(skipped.name);
    auto file = make_png(layout, samples, skipped.before ? skipped.before() : std::vector<std::vector<uint8_t>>{});
    if (skipped.after) {
      // IEND is the last 12 bytes, so the chunks go in just before it. end() is taken anew for
      // each one, which puts it behind those already inserted and keeps their order.
      for (const auto& chunk : skipped.after()) file.insert(file.end() - 12, chunk.begin(), chunk.end());
    }
    write_file("extra.png", file);
    PngPicture png;
    ASSERT_TRUE(png.open("extra.png")) << png.error();
    EXPECT_EQ(read_all(png).rgb, six_bits({1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
  }
}

// The chunks that do change pixels are still read: a tRNS before the image
// data gives alpha, one after it is too late to count; a chunk before IHDR
// is still a file without its header first; what follows IEND is not read.
TEST(PngReader, ChunksThatChangePixelsAreKept) {
  ScratchDir dir;
  const PngLayout layout{2, 1, 8, 0, 0};
  // Grey value 7 as a two-byte sample: the pixel 7 becomes transparent and the pixel 9 stays
  // opaque.
  const auto trns = png_chunk("tRNS", {0, 7});
  write_file("trns.png", make_png(layout, {7, 9}, {text_chunk("tEXt", "a", {'b'}), trns}));
  PngPicture png;
  ASSERT_TRUE(png.open("trns.png")) << png.error();
  EXPECT_TRUE(png.has_alpha());
  EXPECT_EQ(read_all(png).alpha, (std::vector<uint8_t>{0, 255}));

  auto late = make_png(layout, {7, 9});
  // Between the image data and IEND.
  late.insert(late.end() - 12, trns.begin(), trns.end());
  write_file("late.png", late);
  // The same object opens one file after another without a close between. Here has_alpha must not
  // remain set from the file before, and further down an open must succeed after one that failed.
  ASSERT_TRUE(png.open("late.png")) << png.error();
  EXPECT_FALSE(png.has_alpha());
  EXPECT_EQ(read_all(png).alpha, (std::vector<uint8_t>{255, 255}));

  auto first = make_png(layout, {7, 9});
  const auto text = text_chunk("tEXt", "a", {'b'});
  // Offset 8 lies between the signature and IHDR. A text chunk is skipped elsewhere, but not in
  // the place where the header has to be.
  first.insert(first.begin() + 8, text.begin(), text.end());
  write_file("first.png", first);
  EXPECT_FALSE(png.open("first.png"));

  auto trailing = make_png(layout, {7, 9});
  trailing.insert(trailing.end(), 1000, 0xEE);
  write_file("trailing.png", trailing);
  ASSERT_TRUE(png.open("trailing.png")) << png.error();
  EXPECT_EQ(read_all(png).rgb, six_bits({7, 7, 7, 9, 9, 9}));
}

// ---- through the loader --------------------------------------------------

class PngLoading : public ::testing::Test {
 protected:
  // Taken before the test body loads anything; TearDown expects the same number, so whatever a
  // test loads, successfully or not, must have been given back by then.
  void SetUp() override { baseline_ = arena_free_paragraphs(); }
  void TearDown() override { EXPECT_EQ(arena_free_paragraphs(), baseline_) << "arena blocks left over"; }
  uint64_t baseline_ = 0;
  ScratchDir dir_;
};

TEST_F(PngLoading, LoadPictureReadsAPngThroughTheSameAccessors) {
  Picture p = make_picture(8, 6, false, 99);
  write_file("PIC.PNG", make_png(p.layout, p.samples, p.chunks));
  // The file was written as PIC.PNG.
  const Decoded d = decode_with_reader("pic.png");   // found whatever its case
  ASSERT_EQ(d.ok, 1) << d.output;
  EXPECT_EQ(d.width, 13);
  EXPECT_EQ(d.height, 7);
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.rgb, six_bits(p.expected.rgb));
  // The preview is the mean of the three 6-bit components, rounded down: 63, 10 and 20 give 93 / 3
  // = 31.
  for (size_t i = 0; i < d.preview.size(); ++i)
    EXPECT_EQ(d.preview[i], (d.rgb[i * 3] + d.rgb[i * 3 + 1] + d.rgb[i * 3 + 2]) / 3) << "preview pixel " << i;
}

TEST_F(PngLoading, TargaAfterPngAndPngAfterTarga) {
  Picture p = make_picture(8, 2, false, 5);
  write_file("A.PNG", make_png(p.layout, p.samples, p.chunks));
  test_support::write_targa("B.TGA", 5, 3, {24, false, true}, [](int x, int y) {
    return test_support::Colour8{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 80), 200};
  });
  // Two rounds, so that a Targa file follows a PNG and a PNG follows a Targa file. Anything one
  // format left behind would show in the other's pixels or size.
  for (int round = 0; round < 2; ++round) {
    const Decoded a = decode_with_reader("A.PNG");
    ASSERT_EQ(a.ok, 1) << a.output;
    EXPECT_EQ(a.rgb, six_bits(p.expected.rgb));
    const Decoded b = decode_with_reader("B.TGA");
    ASSERT_EQ(b.ok, 1) << b.output;
    EXPECT_EQ(b.width, 5);
    // Red of the second pixel in the top row: x = 1 gives 40, which is read as 10.
    EXPECT_EQ(b.rgb[3 * 1 + 0], 40 >> 2);
  }
}

TEST_F(PngLoading, FailuresGiveOneMessageWithTheNameAndFreeEverything) {
  write_file("CUT.PNG", cut(good_file(), good_file().size() / 2));
  // 8 bytes of signature, 8 of length and type and 13 of header data lead to the first byte of
  // IHDR's CRC.
  write_file("BAD.PNG", flipped(good_file(), 8 + 8 + 13));
  Decoded d = decode_with_reader("CUT.PNG");
  EXPECT_EQ(d.ok, 0);
  EXPECT_NE(d.output.find("CUT.PNG\nFile truncated!\n"), std::string::npos) << d.output;
  // Checked after each failure and not just in TearDown, so that a leak is tied to the file that
  // caused it.
  EXPECT_EQ(arena_free_paragraphs(), baseline_);
  d = decode_with_reader("BAD.PNG");
  EXPECT_EQ(d.ok, 0);
  EXPECT_NE(d.output.find("BAD.PNG\nCan't read this PNG picture:\ninvalid chunk checksum\n"), std::string::npos)
      << d.output;
  EXPECT_EQ(arena_free_paragraphs(), baseline_);
}

TEST_F(PngLoading, OnlyTheSignatureMakesAPng) {
  write_file("REAL.TGA", make_png(PngLayout{2, 1, 8, 0, 0}, {0, 255}));
  // The formats are compared by address: what counts is which format object was chosen, and the
  // extension has no say in it.
  EXPECT_EQ(&picture_file_format("REAL.TGA"), &png_format);
  write_file("SHORT.PNG", {0x89, 'P', 'N', 'G'});
  // Four bytes are too few for a signature, so the file counts as Targa even though they match. A
  // missing file goes the same way.
  EXPECT_EQ(&picture_file_format("SHORT.PNG"), &targa_format);
  EXPECT_EQ(&picture_file_format("MISSING.PNG"), &targa_format);
  // Anything else goes to the Targa reader, with its messages.
  const Decoded d = decode_with_reader("SHORT.PNG");
  EXPECT_EQ(d.ok, 0);
  EXPECT_NE(d.output.find("SHORT.PNG\nFile truncated!\n"), std::string::npos) << d.output;
}

// A PNG file's first 29 bytes: the signature and IHDR up to its interlace
// byte, all the cost looks at.
std::vector<uint8_t> png_head(uint32_t width, uint32_t height, uint8_t interlace) {
  // The 13 after the signature is the length of IHDR's data. The 16 bytes here, 8 for width and
  // height and 5 for the remaining fields make 29; no CRC follows.
  std::vector<uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) head.push_back(static_cast<uint8_t>(v >> shift));
  // Depth 8, colour type 2, compression and filter method 0, then the interlace byte.
  head.insert(head.end(), {8, 2, 0, 0, interlace});
  return head;
}

TEST_F(PngLoading, TheCostComesFromEitherFormatsHeader) {
  // The preview (a byte a pixel), what the reader holds, and the pass along
  // rows (frame width x height x sample bytes) in memory; that pass once a
  // component on disk.
  std::vector<uint8_t> damaged = png_head(40, 30, 0);
  // A damaged signature in front of a sound header: the cost is zero although the size could still
  // be read.
  damaged[1] = 'Q';
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int components;
    int sample_bytes;
    // Memory first, then disk. For ROWS.PNG: preview 40 x 30 = 1,200, held rows 1,200 x 4 = 4,800,
    // and the pass at frame width 320 x 30 = 9,600, in all 15,600 bytes; on disk 3 x 9,600 =
    // 28,800. BIG.PNG counts one row, 4,000 x 4 = 16,000 bytes, where BIGLACED.PNG needs all
    // 80,000,000. The Targa line counts 4 bytes a pixel too, 160, though the file has 24 bits. An
    // empty cost is zero for both: no size could be had from the header.
    PictureCost cost;
  } cases[] = {
      {"ROWS.PNG", png_head(40, 30, 0), 3, 1, {1200 + 4800 + 9600, 3 * 9600}},   // rows held whole
      {"LACED.PNG", png_head(40, 30, 1), 4, 2, {1200 + 4800 + 19200, 4 * 19200}},
      // Rows of 4,000 x 5,000 are too many to hold: one at a time, unless interlaced.
      {"BIG.PNG", png_head(4000, 5000, 0), 3, 1, {20000000 + 16000 + 1600000, 3 * 1600000}},
      {"BIGLACED.PNG", png_head(4000, 5000, 1), 3, 1, {20000000 + 80000000 + 1600000, 3 * 1600000}},
      {"WIDE.PNG", png_head(32768, 1, 0), 3, 1, {}},   // refused by the open
      {"DAMAGED.PNG", damaged, 3, 1, {}},              // the PNG reader says what is wrong
      {"SHORT.PNG", cut(png_head(40, 30, 0), 20), 3, 1, {}},
      // A Targa file: the size at bytes 12 to 15, a line of the file held.
      {"PIC.TGA", targa_header({.width = 40, .height = 30}), 3, 1, {1200 + 160 + 9600, 3 * 9600}},
      {"CUT.TGA", cut(targa_header({.width = 40, .height = 30}), 15), 3, 1, {}},
  };
  for (const Case& c : cases) {
    write_file(c.name, c.bytes);
    const PictureCost cost = picture_cost(c.name, 320, c.components, c.sample_bytes);
    EXPECT_EQ(cost.memory, c.cost.memory) << c.name;
    EXPECT_EQ(cost.disk, c.cost.disk) << c.name;
  }
  // A missing file costs nothing here; it is not reported as an error.
  EXPECT_EQ(picture_cost("MISSING.PNG", 320, 3).memory, 0u);
  // A video's frame is held whole, as a PNG picture whose rows are.
  const PictureCost frame = decoded_frame_cost(40, 30, 320, 3, 1);
  // The same 40 x 30 picture as ROWS.PNG, with frame width 320, three components and one byte a
  // sample, so both figures must agree.
  EXPECT_EQ(frame.memory, cases[0].cost.memory);
  EXPECT_EQ(frame.disk, cases[0].cost.disk);
}

}  // namespace
