/*
 * Checks what the Targa reader decodes, refuses and prints. The pictures come from bundled
 * samples, from other programs, or from targa_file, which builds them out of a layout and pixel
 * bytes. decode_with_reader gives back the colours, the grey preview and the printed text, while
 * the alpha and reload tests drive the reader's functions themselves. Expected colours come from
 * Pillow, from another file with the same pixels, or from values worked out by hand. The fixture
 * notes the free arena space before a test and compares it afterwards, so a test that leaves
 * blocks behind fails even when its pictures were right.
 */
#include "picture/targa_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "picture/picture_reader.h"
#include "picture_fixtures.h"

using namespace picture_test;
using test_support::ScratchDir;
using test_support::write_file;

namespace {

// Compared character for character, line breaks and double spaces included, so any change to the
// reader's wording has to be made here too.
const char* const kDepthMessage =
    "This file doesn't seem to be\nTarga compatable.  It isn't\n16, 24, or 32 bit a pixel.\n";

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test must come first: with a text shorter than the tail the subtraction would wrap
  // round, and compare would throw for a start past the end.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The components the reader must give for a picture Pillow read as 8-bit
// RGB: the top 6 bits, or for 16-bit files the 5-bit value doubled.
std::vector<uint8_t> expected_components(const PilImage& pil, bool sixteen_bits) {
  std::vector<uint8_t> out(pil.rgb.size());
  // White shows the two scales: 255 >> 2 is 63, but in a 16-bit file (255 >> 3) * 2 is 62. The
  // lowest bit of a 16-bit file's component is therefore 0 in every case.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(sixteen_bits ? (pil.rgb[i] >> 3) * 2 : pil.rgb[i] >> 2);
  return out;
}

// Byte 16 of a Targa header holds the bits per pixel. at() throws for a file too short to have
// one, instead of reading past its end.
int file_depth(const std::string& path) { return test_support::read_file(path).at(16); }

// Compares the reader with Pillow, and the grey preview with the components.
void expect_same_as_pillow(const std::string& path) {
  // The ASSERT checks below leave only this function, so a caller's loop goes on to its next file.
  // The trace puts the path on each failure, which the shared line numbers alone would not tell.
  SCOPED_TRACE(path);
  const PilImage pil = pil_decode(path);
  const Decoded d = decode_with_reader(path);
  // A refused picture stops here with the reader's own message, before its sizes and colours are
  // compared for nothing.
  ASSERT_EQ(d.ok, 1) << d.output;
  ASSERT_EQ(d.width, pil.width);
  ASSERT_EQ(d.height, pil.height);
  EXPECT_EQ(d.rgb, expected_components(pil, file_depth(path) == 16));
  for (size_t p = 0; p < d.preview.size(); ++p) {
    // The preview holds one byte a pixel, the mean of the three components rounded down: 62, 62
    // and 61 add up to 185 and give 61. It uses the reader's own colours, so it also shows that
    // preview and colours are in the same line order.
    const int grey = (d.rgb[p * 3] + d.rgb[p * 3 + 1] + d.rgb[p * 3 + 2]) / 3;
    ASSERT_EQ(d.preview[p], grey) << "preview pixel " << p;
  }
}

class TargaReader : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = arena_free_paragraphs(); }
  // GoogleTest runs this after the test body has ended, so readers local to the body are already
  // destroyed and what they should have freed counts as free.
  void TearDown() override { EXPECT_EQ(arena_free_paragraphs(), baseline_) << "arena blocks left behind"; }
  uint64_t baseline_ = 0;
  ScratchDir dir_;
};

TEST_F(TargaReader, BundledSamplesDecodeAsPillowReadsThem) {
  // The expected colours come from Pillow at run time, so the test cannot run where the build
  // machine's programs are out of reach. The refusal tests compare with fixed texts and need no
  // such skip.
  SKIP_WITHOUT_BUILD_MACHINE_PROGRAMS();
  for (const char* name :
       {"common/200x32_rgb_bl_raw.tga", "common/200x32_rgb_bl_rle.tga", "common/200x32_rgb_tl_raw.tga",
        "common/200x32_rgb_tl_rle.tga", "common/200x32_rgba_bl_raw.tga", "common/200x32_rgba_bl_rle.tga",
        "common/200x32_rgba_tl_raw.tga", "common/200x32_rgba_tl_rle.tga", "rgb32rle.tga",
        "rgb32rle_bottom_right.tga", "rgb32rle_top_right.tga", "tga_id_field.tga", "rgba16.tga"}) {
    expect_same_as_pillow(sample(name));
  }
}

TEST_F(TargaReader, BundledSamplesOfOtherKindsAreRefused) {
  struct Refused {
    const char* name;
    const char* message;
  };
  const Refused refused[] = {
      {"common/1x1_l_bl_raw.tga", kDepthMessage},          {"common/200x32_l_tl_rle.tga", kDepthMessage},
      {"common/200x32_la_bl_raw.tga", "Unknown compression type\n"},
      {"common/200x32_la_tl_rle.tga", "Unknown compression type\n"},
      {"common/200x32_p_bl_raw.tga", kDepthMessage},       {"common/200x32_p_tl_rle.tga", kDepthMessage},
      {"p_8.tga", kDepthMessage},                          {"p_16.tga", kDepthMessage},
      {"200x32_p_bl_raw_origin.tga", kDepthMessage},       {"la.tga", "Unknown compression type\n"},
      {"cross_scan_line.tga", kDepthMessage},              {"cross_scan_line_truncated.tga", kDepthMessage},
  };
  for (const auto& r : refused) {
    const Decoded d = decode_with_reader(sample(r.name));
    EXPECT_EQ(d.ok, 0) << r.name;
    // The text tells which check refused the picture. The "la" samples get the compression
    // message, so their depth was accepted and it was their type that failed.
    EXPECT_EQ(d.output, r.message) << r.name;
    // Checked after each file as well as in TearDown, so that a leak is reported with the name of
    // the picture that caused it.
    EXPECT_EQ(arena_free_paragraphs(), baseline_) << r.name;
  }
}

// A failed ASSERT returns from this helper only. The calling test carries on, and the file the
// tool did not write then fails in its own checks.
void run_tool(const std::vector<std::string>& argv) {
  auto r = test_support::run_program(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << " failed (is it installed? scripts/test installs it): " << r.err;
}

TEST_F(TargaReader, FilesWrittenByOtherProgramsDecodeLikeTheirSource) {
  SKIP_WITHOUT_BUILD_MACHINE_PROGRAMS();
  // This has to run first: the other commands in this test all read source.png, and its pixels are
  // the reference for their output.
  run_tool({ZORVEX_PYTHON, tga_tool(), "source", "source.png", "77", "45"});
  const PilImage source = pil_decode("source.png");
  std::vector<std::string> files;
  run_tool({ZORVEX_PYTHON, tga_tool(), "pillow", "source.png", "."});
  // Rebuilds the eight names (2 modes, 2 line orders, 2 kinds) under which the command above
  // leaves its files, so the two must be changed together.
  for (const char* mode : {"rgb", "rgba"})
    for (const char* order : {"bl", "tl"})
      for (const char* kind : {"raw", "rle"}) files.push_back(std::string("pil_") + mode + "_" + order + "_" + kind + ".tga");
  // ImageMagick 6 marks its default output bottom-up but stores the top line
  // first, so only its top-down files are compared with the source; the
  // default one still has to agree with Pillow.
  const std::vector<std::vector<std::string>> magick = {
      {"-alpha", "off", "-orient", "TopLeft", "im_rgb_raw.tga"},
      {"-alpha", "off", "-orient", "TopLeft", "-compress", "RLE", "im_rgb_rle.tga"},
      {"-orient", "TopLeft", "im_rgba_raw.tga"},
      {"-orient", "TopLeft", "-compress", "RLE", "im_rgba_rle.tga"},
      {"-alpha", "off", "im_default.tga"},
  };
  // The last argument in each list is the output file, so args.back() is both what the program
  // writes and what is checked later. A new entry must keep the name at its end.
  for (const auto& args : magick) {
    std::vector<std::string> argv{"/usr/bin/convert", "source.png"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_tool(argv);
    files.push_back(args.back());
  }
  // Each pixel format is written without and with run-length packets, six files in all. -nostdin
  // keeps ffmpeg from taking the test's standard input, and -y lets it overwrite without asking.
  for (const char* format : {"bgr24", "bgra", "rgb555le"}) {
    for (const char* rle : {"0", "1"}) {
      const std::string name = std::string("ff_") + format + "_" + rle + ".tga";
      run_tool({"/usr/bin/ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", "source.png", "-pix_fmt", format,
                "-rle", rle, name});
      files.push_back(name);
    }
  }
  // Scaled to 6 bits, which suits 24-bit and 32-bit files only.
  const std::vector<uint8_t> source_components = expected_components(source, false);
  for (const auto& file : files) {
    expect_same_as_pillow(file);
    // A 16-bit file has lost low bits of the source: white comes back as 62, where the source
    // gives 63. Such files are compared with Pillow's reading alone.
    if (file_depth(file) != 16 && file != "im_default.tga") {
      const Decoded d = decode_with_reader(file);
      EXPECT_EQ(d.rgb, source_components) << file << " differs from its source";
    }
  }
}

// A picture with flat stretches, short runs and noise, 3 bytes a pixel in
// file order (blue, green, red).
std::vector<uint8_t> test_pixels(int width, int height, int bpp, unsigned seed) {
  // The same seed gives the same picture on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels;
  // Width 77 gives bands of 3 lines, 231 pixels; width 5 gives 60 lines, 300 pixels. At width 1 a
  // band is 300 lines high, so a 1 x 300 picture is flat throughout.
  const int band = std::max(3, 300 / width);  // flat bands of more than 128 pixels
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t px[4];
      // Even bands are flat: each pixel is 0x40, 0x61, 0x82, 0xA3, cut to bpp bytes. The four
      // values differ, so swapped colour bytes would show.
      if ((y / band) % 2 == 0) {
        for (int k = 0; k < 4; ++k) px[k] = static_cast<uint8_t>(0x40 + 0x21 * k);
      } else if (x % 13 < 4) {
        for (int k = 0; k < 4; ++k) px[k] = static_cast<uint8_t>(x * (k + 1));
      } else {
        // Four values are drawn for each pixel whatever bpp is, so pictures of the same size and
        // seed have the same leading bytes at every depth.
        for (auto& b : px) b = static_cast<uint8_t>(random());
      }
      pixels.insert(pixels.end(), px, px + bpp);
    }
  }
  return pixels;
}

TEST_F(TargaReader, RunLengthPacketsAcrossLineEndsDecodeAsTheRawTwin) {
  for (int depth : {16, 24, 32}) {
    // Bit 0x20 of the descriptor says that the top line is stored first; without it the bottom
    // line is.
    for (uint8_t descriptor : {uint8_t{0x00}, uint8_t{0x20}}) {
      for (auto [width, height] : {std::pair{77, 45}, std::pair{5, 60}, std::pair{1, 300}, std::pair{200, 7}}) {
        SCOPED_TRACE(testing::Message() << depth << " bits, " << width << " x " << height);
        const int bpp = depth / 8;
        const auto pixels = test_pixels(width, height, bpp, static_cast<unsigned>(width * depth));
        TargaLayout layout{.width = static_cast<uint16_t>(width), .height = static_cast<uint16_t>(height),
                       .depth = static_cast<uint8_t>(depth), .type = 2, .descriptor = descriptor};
        write_file("raw.tga", targa_file(layout, pixels));
        // Only the type changes, from 2 (raw true colour) to 10 (the same in run-length packets),
        // so any difference in the results comes from unpacking.
        layout.type = 10;
        const auto packets = rle_encode(pixels, bpp);
        // A run of 128 pixels cannot fit in a line narrower than that: at width 77 it always
        // crosses a line end. At width 200 it may lie within one line, so nothing is required
        // there.
        if (width < 128) {  // a whole-packet run must span several lines
          bool long_run = false;
          // Steps from packet header to packet header, because a 0xFF inside the pixel data is not
          // a run. At 3 bytes a pixel, 0x85 (a run of 6) is followed by one pixel, 4 bytes in all,
          // and 0x05 (6 raw pixels) takes 1 + 18 = 19 bytes.
          for (size_t i = 0; i < packets.size();) {
            long_run |= packets[i] == 0xFF;
            i += 1 + static_cast<size_t>(bpp) * (packets[i] & 0x80 ? 1 : (packets[i] + 1u));
          }
          // Guards the test itself: without such a run in the data, the comparison below could
          // pass and never try a packet that crosses lines.
          ASSERT_TRUE(long_run);
        }
        write_file("rle.tga", targa_file(layout, packets));
        const Decoded raw = decode_with_reader("raw.tga");
        const Decoded rle = decode_with_reader("rle.tga");
        ASSERT_EQ(raw.ok, 1) << raw.output;
        ASSERT_EQ(rle.ok, 1) << rle.output;
        EXPECT_EQ(rle.rgb, raw.rgb);
        EXPECT_EQ(rle.preview, raw.preview);
      }
    }
  }
}

TEST_F(TargaReader, SixteenBitPixelsIgnoreTheTopBit) {
  // Low byte first, these are 0x7FFF, 0xFFFF, 0x541F and 0x8000. The first two differ in the top
  // bit alone, and the last is black with that bit set.
  const std::vector<uint8_t> words = {0xFF, 0x7F, 0xFF, 0xFF, 0x1F, 0x54, 0x00, 0x80};
  write_file("p16.tga", targa_file({.width = 4, .height = 1, .depth = 16, .descriptor = 0x20}, words));
  const Decoded d = decode_with_reader("p16.tga");
  ASSERT_EQ(d.ok, 1) << d.output;
  // 0x541F splits into red 21, green 0 and blue 31, which double to 42, 0 and 62. The first two
  // words must both give 62 three times.
  EXPECT_EQ(d.rgb, (std::vector<uint8_t>{62, 62, 62, 62, 62, 62, 42, 0, 62, 0, 0, 0}));
}

TEST_F(TargaReader, AlphaIsIgnored) {
  const auto pixels24 = test_pixels(33, 9, 3, 7);
  std::vector<uint8_t> pixels32;
  std::mt19937 random(99);
  // Copies each 3-byte pixel and adds a random fourth byte, so the 32-bit pictures have the
  // colours of the 24-bit one and an alpha that would show if it leaked into them.
  for (size_t i = 0; i < pixels24.size(); i += 3) {
    pixels32.insert(pixels32.end(), pixels24.begin() + static_cast<long>(i), pixels24.begin() + static_cast<long>(i + 3));
    pixels32.push_back(static_cast<uint8_t>(random()));
  }
  write_file("p24.tga", targa_file({.width = 33, .height = 9, .depth = 24}, pixels24));
  // This file declares 8 alpha bits in its descriptor and the run-length one below sets no
  // descriptor; the colours must be the same in both.
  write_file("p32.tga", targa_file({.width = 33, .height = 9, .depth = 32, .descriptor = 0x08}, pixels32));
  write_file("p32rle.tga", targa_file({.width = 33, .height = 9, .depth = 32, .type = 10}, rle_encode(pixels32, 4)));
  const Decoded d24 = decode_with_reader("p24.tga");
  ASSERT_EQ(d24.ok, 1);
  EXPECT_EQ(decode_with_reader("p32.tga").rgb, d24.rgb);
  EXPECT_EQ(decode_with_reader("p32rle.tga").rgb, d24.rgb);
}

// The alpha line of each picture line (what /T asks for): a 32-bit pixel's
// fourth byte and a 16-bit pixel's top bit count only when the descriptor
// declares alpha bits; otherwise, and in 24-bit pictures, all is opaque.
TEST_F(TargaReader, AlphaLineFollowsTheDescriptorsAlphaBits) {
  // The low four bits of the descriptor count the alpha bits: 0x28 is top line first with 8 of
  // them, 0x21 top line first with 1, and 0x20 top line first with none.
  struct Case {
    const char* label;
    uint8_t depth, type, descriptor;
    std::vector<uint8_t> pixels;   // two lines of three pixels
    int has_alpha;
    std::vector<uint8_t> alpha;
  };
  const std::vector<uint8_t> bgra = {1, 2, 3, 0,   4, 5, 6, 127, 7, 8, 9, 128,
                                     1, 2, 3, 255, 4, 5, 6, 200, 7, 8, 9, 1};
  // The top bits of these six words are 0, 1, 1, 0, 1, 0, which become 0 or 255 in alpha16. Black
  // and 0x541F's colour occur both with and without the bit, so alpha cannot be guessed from the
  // colour.
  const std::vector<uint8_t> words = {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x80, 0x1F, 0x54, 0x1F, 0xD4, 0x00, 0x00};
  const std::vector<uint8_t> alpha32 = {0, 127, 128, 255, 200, 1}, alpha16 = {0, 255, 255, 0, 255, 0};
  const std::vector<uint8_t> opaque(6, 255);
  const std::vector<Case> cases = {
      {"32-bit, 8 alpha bits", 32, 2, 0x28, bgra, 1, alpha32},
      {"32-bit, 8 alpha bits, run-length", 32, 10, 0x08, rle_encode(bgra, 4), 1, alpha32},
      {"32-bit, no alpha bits declared", 32, 2, 0x20, bgra, 0, opaque},
      {"16-bit, 1 alpha bit", 16, 2, 0x21, words, 1, alpha16},
      {"16-bit, 1 alpha bit, run-length", 16, 10, 0x21, rle_encode(words, 2), 1, alpha16},
      {"16-bit, no alpha bits declared", 16, 2, 0x20, words, 0, opaque},
      {"24-bit", 24, 2, 0x20, std::vector<uint8_t>(18, 9), 0, opaque},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file("a.tga", targa_file({.width = 3, .height = 2, .depth = c.depth, .type = c.type,
                                    .descriptor = c.descriptor}, c.pixels));
    std::vector<uint8_t> alpha;
    // Neither of the expected answers, so a picture that fails to open or rewind cannot pass as
    // one without alpha.
    int has_alpha = -1;
    ::TargaReader reader;
    const std::string out = captured([&] {
      // The order matters: open, rewind, then read_targa_line before targa_alpha_line for each
      // line. An early return leaves alpha empty, and the checks after the lambda report it along
      // with the printed text.
      if (!targa_open(&reader, "a.tga") || !rewind_targa(&reader)) return;
      has_alpha = targa_has_alpha(reader);
      for (int line = 0; line < 2 && read_targa_line(&reader); ++line) {
        const uint8_t* a = targa_alpha_line(&reader);
        // The three values, one for each pixel of the width, are copied before the next line is
        // read, so nothing depends on what the pointer shows later.
        alpha.insert(alpha.end(), a, a + 3);
      }
    });
    EXPECT_EQ(has_alpha, c.has_alpha) << out;
    // Line order as in the file: these pictures' first line is line 0 of the data.
    EXPECT_EQ(alpha, c.alpha) << out;
  }
}

TEST_F(TargaReader, IdFieldAndColourMapAreSkipped) {
  const auto pixels = test_pixels(21, 13, 3, 5);
  write_file("plain.tga", targa_file({.width = 21, .height = 13}, pixels));
  // In the format the pixels follow the 18-byte header, the ID field and the colour map: here 18 +
  // 200 + 256 * 3 = 986 bytes in. Skipping the wrong amount would shift every colour.
  write_file("extra.tga", targa_file({.width = 21, .height = 13, .id_length = 200, .colour_map_type = 1,
                                      .colour_map_length = 256, .map_entry_size = 24, .x_origin = -7, .y_origin = 30},
                                     pixels));
  // A 15-bit map entry fills 2 bytes, so this map is 6 bytes long. Dividing 15 by 8 without
  // rounding up would skip 3 and take map bytes for packets.
  write_file("extra_rle.tga", targa_file({.width = 21, .height = 13, .type = 10, .id_length = 255,
                                          .colour_map_type = 1, .colour_map_length = 3, .map_entry_size = 15},
                                         rle_encode(pixels, 3)));
  const Decoded plain = decode_with_reader("plain.tga");
  const Decoded extra = decode_with_reader("extra.tga");
  ASSERT_EQ(plain.ok, 1);
  ASSERT_EQ(extra.ok, 1) << extra.output;
  EXPECT_EQ(extra.rgb, plain.rgb);
  // The origin is a signed 16-bit number: -7 is stored as 0xFFF9 and would come out as 65529 if
  // read unsigned.
  EXPECT_EQ(extra.x, -7);
  EXPECT_EQ(extra.y, 30);
  EXPECT_EQ(decode_with_reader("extra_rle.tga").rgb, plain.rgb);
}

TEST_F(TargaReader, BottomUpAndTopDownPreviewsAreUpright) {
  // Two rows: a dark one above a light one, stored in both line orders.
  const std::vector<uint8_t> dark(2 * 3, 0x10), light(2 * 3, 0xF0);
  std::vector<uint8_t> top_first = dark, bottom_first = light;
  top_first.insert(top_first.end(), light.begin(), light.end());
  bottom_first.insert(bottom_first.end(), dark.begin(), dark.end());
  write_file("td.tga", targa_file({.width = 2, .height = 2, .descriptor = 0x20}, top_first));
  write_file("bu.tga", targa_file({.width = 2, .height = 2, .descriptor = 0x00}, bottom_first));
  // 0x10 >> 2 is 4 and 0xF0 >> 2 is 60, and the mean of three equal components is that same value.
  // The dark row must come first from both files.
  const std::vector<uint8_t> upright = {4, 4, 60, 60};
  EXPECT_EQ(decode_with_reader("td.tga").preview, upright);
  EXPECT_EQ(decode_with_reader("bu.tga").preview, upright);
}

TEST_F(TargaReader, LoadingTheNextPictureFreesThePrevious) {
  write_file("a.tga", targa_file({.width = 30, .height = 20}, test_pixels(30, 20, 3, 1)));
  write_file("b.tga", targa_file({.width = 7, .height = 3}, test_pixels(7, 3, 3, 2)));
  // Declared outside the lambda, so the last picture is still loaded when its preview and the
  // arena are looked at below.
  PictureReader reader;
  uint64_t b_alone = 0;
  std::string out = captured([&] {
    ASSERT_EQ(load_picture(&reader, "b.tga", kind_targa, StageHooks{}), 1);
    // Free space with only the small picture loaded. After the larger one has come and gone it
    // must be the same again, or something of an earlier picture was kept.
    b_alone = arena_free_paragraphs();
    ASSERT_EQ(load_picture(&reader, "a.tga", kind_targa, StageHooks{}), 1);
    ASSERT_EQ(load_picture(&reader, "b.tga", kind_targa, StageHooks{}), 1);
  });
  ASSERT_NE(picture_preview(reader), nullptr);
  EXPECT_EQ(picture_preview(reader)->width, 7);
  EXPECT_EQ(picture_preview(reader)->height, 3);
  EXPECT_EQ(arena_free_paragraphs(), b_alone);
  // A refused load must also let go of the picture that was there: afterwards neither the old
  // preview nor the old source may be left.
  EXPECT_EQ(load_picture(&reader, "b.tga", 3, StageHooks{}), 0);  // no other kind of picture exists
  EXPECT_EQ(picture_preview(reader), nullptr);
  EXPECT_EQ(reader.source, nullptr);
}

// One refused file and its expected text. With tail_only the output need only end in that text;
// otherwise it must equal it.
struct BadPicture {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string output;      // exactly what the load prints, or its end when
  bool tail_only = false;  // the frame status line comes first
};

// Takes its own copy, so one picture can be cut at several places. A size beyond the end would add
// zero bytes instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<BadPicture> bad_pictures() {
  // These messages begin with the file's name, so the test has to write each picture as bad.tga.
  const std::string truncated = "bad.tga\nFile truncated!\n";
  const std::string too_large = "bad.tga\nPicture too large: width and height\nmust be at most 32767 pixels.\n";
  const std::string too_long = "bad.tga\nPicture lines too long: a line\nmust be below 32768 bytes.\n";
  const auto pixels = test_pixels(10, 10, 3, 3);
  // The cases cut this picture at 10 bytes, inside the 18-byte header, and one byte short of its
  // 300 bytes of pixels.
  const auto raw = targa_file({.width = 10, .height = 10}, pixels);
  // Thirty bytes stand against a picture of 9000 x 3000 pixels, which claims 81,000,000.
  const auto body = std::vector<uint8_t>(30, 0);
  // Puts 64 filler bytes after the header, so that the header's values cause the refusal and not a
  // file that ends with it.
  auto header_only = [](TargaLayout s) { return targa_file(s, std::vector<uint8_t>(64, 0x11)); };
  // Some cases break two rules and so fix the order of the checks: depth 8 with type 1 must report
  // the depth, type 3 with interleave the type, and width 32768 the picture size although its line
  // is too long as well. The line cases sit at the limit: 8192 * 4 is 32768, the first length
  // refused, and 10923 * 3 is 32769. In the run packet case 0x85 gives 6 of the 100 pixels, and
  // the next packet ends after 2 of its 3 colour bytes.
  return {
      {"depth 8", header_only({.width = 4, .height = 4, .depth = 8}), kDepthMessage},
      {"depth 8 and type 1", header_only({.width = 4, .height = 4, .depth = 8, .type = 1}), kDepthMessage},
      {"depth 15", header_only({.width = 4, .height = 4, .depth = 15}), kDepthMessage},
      {"type 1", header_only({.width = 4, .height = 4, .type = 1}), "Unknown compression type\n"},
      {"type 3", header_only({.width = 4, .height = 4, .type = 3}), "Unknown compression type\n"},
      {"type 9", header_only({.width = 4, .height = 4, .type = 9}), "Unknown compression type\n"},
      {"type 11", header_only({.width = 4, .height = 4, .type = 11}), "Unknown compression type\n"},
      {"type 3 and interleave", header_only({.width = 4, .height = 4, .type = 3, .descriptor = 0x40}),
       "Unknown compression type\n"},
      {"interleave 0x40", header_only({.width = 4, .height = 4, .descriptor = 0x40}),
       "Sorry, can't deal with Interleave\n"},
      {"interleave 0x80", header_only({.width = 4, .height = 4, .descriptor = 0xA0}),
       "Sorry, can't deal with Interleave\n"},
      {"width 0", header_only({.width = 0, .height = 4}), "Zero memory request!\n"},
      {"height 0", header_only({.width = 4, .height = 0, .type = 10}), "Zero memory request!\n"},
      {"width 32768", header_only({.width = 32768, .height = 4, .depth = 16}), too_large},
      {"height 40000", header_only({.width = 4, .height = 40000}), too_large},
      {"width and height 65535", header_only({.width = 65535, .height = 65535, .type = 10}), too_large},
      {"line of 32769 bytes", header_only({.width = 10923, .height = 2}), too_long},
      {"line of 32768 bytes", header_only({.width = 8192, .height = 2, .depth = 32, .type = 10}), too_long},
      {"cut inside the header", cut(raw, 10), truncated},
      {"empty file", {}, truncated},
      {"cut inside the pixel data", cut(raw, raw.size() - 1), truncated, true},
      {"cut inside the ID field", cut(targa_file({.width = 3, .height = 3, .id_length = 200}, {}), 100), truncated,
       true},
      {"cut inside a run packet's pixel",
       targa_file({.width = 10, .height = 10, .type = 10}, {0x85, 1, 2, 3, 0x89, 1, 2}), truncated, true},
      {"cut inside a raw packet", targa_file({.width = 10, .height = 10, .type = 10}, {0x05, 1, 2, 3, 4}),
       truncated, true},
      {"cut after a packet", targa_file({.width = 10, .height = 10, .type = 10}, {0x81, 1, 2, 3}), truncated, true},
      {"colour map past the end",
       cut(targa_file({.width = 10, .height = 10, .colour_map_type = 1, .colour_map_length = 65535,
                       .map_entry_size = 32},
                      {}),
           200),
       truncated, true},
      {"run-length picture claiming far more than the file holds",
       targa_file({.width = 4000, .height = 4000, .type = 10},
                  {0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0x7F, 0, 0, 0, 0xFF, 9, 9, 9}),
       truncated, true},
      {"raw picture claiming far more than the file holds",
       targa_file({.width = 9000, .height = 3000, .depth = 24, .descriptor = 0x20}, body), truncated, true},
  };
}

TEST_F(TargaReader, BadPicturesAreRefusedWithTheirMessage) {
  for (const auto& bad : bad_pictures()) {
    SCOPED_TRACE(bad.what);
    write_file("bad.tga", bad.bytes);
    const Decoded d = decode_with_reader("bad.tga");
    EXPECT_EQ(d.ok, 0);
    if (bad.tail_only) {
      EXPECT_TRUE(ends_with(d.output, bad.output)) << d.output;
      // The end of the text alone would not show a message printed twice, so the count makes sure
      // that a cut file is reported once.
      EXPECT_EQ(count_of(d.output, "File truncated!"), 1) << d.output;
    } else {
      EXPECT_EQ(d.output, bad.output);
    }
    EXPECT_EQ(arena_free_paragraphs(), baseline_) << "arena blocks left behind";
  }
}

TEST_F(TargaReader, MissingFileIsNotFound) {
  const Decoded d = decode_with_reader("nothing-here.tga");
  EXPECT_EQ(d.ok, 0);
  EXPECT_EQ(d.output, "Sorry, ZORVEX can't find:\nnothing-here.tga\n");
}

// Flipped and cut bytes of valid files: the reader may accept or refuse
// them, but never crash, hang or leave anything allocated.
TEST_F(TargaReader, MutatedFilesNeverCrashTheReader) {
  // Raw and run-length pictures at 16, 24 and 32 bits, so that damage reaches different paths
  // through the reader. Each seed gets 120 rounds.
  std::vector<std::vector<uint8_t>> seeds = {
      targa_file({.width = 77, .height = 45, .type = 10}, rle_encode(test_pixels(77, 45, 3, 11), 3)),
      targa_file({.width = 5, .height = 60, .depth = 16, .type = 10}, rle_encode(test_pixels(5, 60, 2, 12), 2)),
      targa_file({.width = 30, .height = 20, .depth = 32, .descriptor = 0x20}, test_pixels(30, 20, 4, 13)),
      test_support::read_file(sample("rgb32rle.tga")),
      test_support::read_file(sample("common/200x32_rgb_bl_rle.tga")),
  };
  std::mt19937 random(2024);
  for (size_t s = 0; s < seeds.size(); ++s) {
    for (int round = 0; round < 120; ++round) {
      std::vector<uint8_t> bytes = seeds[s];
      // Rounds take turns: 0 flips bits, 1 cuts the file, 2 does both, 40 rounds of each for every
      // seed.
      const int action = round % 3;
      if (action != 1) {  // flip a few bytes, the header more often than not
        for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) {
          // Half of the picks fall in the 18 header bytes and the others anywhere, header
          // included. A position may be picked twice, and the same bit flipped twice is back as it
          // was.
          const size_t at = random() % 2 ? random() % 18 : random() % bytes.size();
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
      }
      // Cutting comes after flipping because the flips index into the first 18 bytes, which a cut
      // file may no longer have. The new size is from 0 to one less than the old, so the file
      // always gets shorter and may end up empty.
      if (action != 0) bytes.resize(random() % bytes.size());
      write_file("mutant.tga", bytes);
      const Decoded d = decode_with_reader("mutant.tga");
      // Stops at the first leak, since the free space would stay wrong for all later rounds. The
      // generator runs on from round to round, so repeating a failure means starting again from
      // the first seed.
      ASSERT_EQ(arena_free_paragraphs(), baseline_) << "seed " << s << " round " << round;
    }
  }
}

}  // namespace
