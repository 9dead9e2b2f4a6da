// FLC files made through the writer at many sizes, read back frame by frame
// by our strict reader (every chunk rule players need), by Pillow and by
// ffmpeg; the encoders' limits on pictures made to break them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "fli/colour_encoder.h"
#include "fli/flc_encoders.h"
#include "fli/flc_writer.h"
#include "fli/fli_writer.h"
#include "row_workspace_fixture.h"
#include "platform/staging.h"
#include "support/fli_reader.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::FlcFile;

constexpr const char* OUTPUT = "ANIM.FLC";

struct Frame {
  Bytes pixels;
  Bytes palette;   // 768 bytes, 8-bit
};
using Sequence = std::vector<Frame>;

FramePicture picture_of(const Frame& frame) { return {frame.pixels.data(), frame.palette.data()}; }

Bytes palette8(int seed) {
  Bytes p(768);
  // The conversion wraps modulo 256, so the components use the full 8-bit range and not just
  // 0..63.
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(i * (seed + 1) * 7 + seed * 31);
  return p;
}

Bytes gradient(FrameSize s, std::mt19937& rng) {
  Bytes p(static_cast<size_t>(s.pixels()));
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      p[static_cast<size_t>(y) * s.width + x] = static_cast<uint8_t>((x / 3 + y / 2 + (rng() % 3 == 0)) & 0xFF);
  return p;
}

Bytes noise(FrameSize s, std::mt19937& rng) {
  Bytes p(static_cast<size_t>(s.pixels()));
  for (auto& v : p) v = static_cast<uint8_t>(rng());
  return p;
}

// Runs of three and a single pixel in turn: the most packets a row can have.
Bytes three_and_one(FrameSize s, int phase) {
  Bytes p(static_cast<size_t>(s.pixels()));
  // Phases 0 and 1 differ by one at each pixel, so a delta between the two pictures finds nothing
  // to skip.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i % 4 == 3 ? 200 + phase : (i / 4) % 50 + phase);
  return p;
}

Bytes with_square(Bytes p, FrameSize s, int x, int y, int size, uint8_t colour) {
  for (int row = std::max(0, y); row < std::min<int>(s.height, y + size); ++row)
    for (int col = std::max(0, x); col < std::min<int>(s.width, x + size); ++col)
      p[static_cast<size_t>(row) * s.width + col] = colour;
  return p;
}

// Through the writer the way the driver drives it; the buffer is exactly
// the size the writer asks for, so the sanitizer sees any write past it.
int write_flc(FrameSize size, const Sequence& frames, uint32_t delay = 71) {
  // The size depends on the format as well as on the picture, so it is asked for with the same
  // format that the writer is given below.
  auto buffer = std::make_unique<uint8_t[]>(animation_buffer_bytes(AnimationFormat::flc, size));
  FliWriter flc;
  flc.format = AnimationFormat::flc;
  if (!fli_create(&flc, buffer.get(), OUTPUT, size, picture_of(frames[0]), static_cast<int>(delay))) return 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (!fli_add_frame(&flc, buffer.get(), picture_of(frames[i - 1]), picture_of(frames[i]))) return 0;
  }
  // Closes the file with the change from the last picture back to the first, the ring frame. With
  // a single picture both arguments are the same one.
  if (!fli_finish(&flc, buffer.get(), picture_of(frames.back()), picture_of(frames[0]))) return 0;
  return staging_commit();
}

long first_difference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  auto m = std::mismatch(a.begin(), a.end(), b.begin());
  return m.first == a.end() ? -1 : m.first - a.begin();
}

// Lists the types in the order in which the chunks stand in the frame, so a comparison checks the
// order as well as the set.
std::vector<uint16_t> chunk_types(const test_support::FliFrame& frame) {
  std::vector<uint16_t> types;
  for (const auto& c : frame.chunks) types.push_back(c.type);
  return types;
}

// A later frame's pixels go as the smaller of the word delta and the
// byte-run of the whole picture (the delta when they are equal).
void check_smaller_form(FrameSize size, const Bytes& old_pixels, const Bytes& new_pixels,
                        const test_support::FliChunk& chunk) {
  // The encoders are called here without the writer, so the workspace must be alive until both
  // have run.
  TestRowWorkspace workspace;
  auto data = std::make_unique<uint8_t[]>(flc_pixel_data_bound(size));
  // Only the lengths are kept: the byte-run below is written over the delta in the same buffer.
  const auto delta = static_cast<uint32_t>(
      flc_encode_word_delta(old_pixels.data(), new_pixels.data(), data.get(), size) - data.get());
  const auto byte_run = static_cast<uint32_t>(flc_encode_byte_run(new_pixels.data(), data.get(), size) - data.get());
  // At equal sizes the delta, type 7, is expected; the byte-run, type 15, has to be strictly
  // smaller.
  EXPECT_EQ(chunk.type, byte_run < delta ? 15 : 7) << "delta " << delta << " bytes, byte-run " << byte_run;
  // The chunk's size includes its own 6-byte header.
  EXPECT_EQ(chunk.size, 6 + std::min(delta, byte_run));
}

void check_with_our_reader(FrameSize size, const Sequence& frames, FlcFile& flc, uint32_t delay) {
  ASSERT_EQ(test_support::read_flc_file(OUTPUT, flc), "");
  // The count in the header leaves out the ring frame, although the file holds one frame more, as
  // checked below.
  EXPECT_EQ(flc.frame_count, frames.size());
  EXPECT_EQ(flc.width, size.width);
  EXPECT_EQ(flc.height, size.height);
  EXPECT_EQ(flc.flags, 3);
  EXPECT_EQ(flc.speed, delay);
  ASSERT_EQ(flc.frames.size(), frames.size() + 1) << "the ring frame follows the last picture";
  // The first frame opens with the full palette: 6 bytes of header, 2 of packet count, 2 of packet
  // and 768 of colours.
  EXPECT_EQ(flc.frames[0].chunks[0].size, 778u);
  for (size_t f = 0; f <= frames.size(); ++f) {
    // The modulo maps the ring frame to the first picture: with 3 pictures, frame 3 must equal
    // picture 0.
    const Frame& expected = frames[f % frames.size()];
    EXPECT_EQ(first_difference(flc.frames[f].pixels, expected.pixels), -1) << "pixels of frame " << f;
    EXPECT_EQ(first_difference(flc.frames[f].palette, expected.palette), -1) << "palette of frame " << f;
    // The pixels are the last chunk, behind a colour chunk if there is one. Frame 0 is left out,
    // as it has no picture before it to make a delta from.
    if (f > 0) check_smaller_form(size, frames[f - 1].pixels, expected.pixels, flc.frames[f].chunks.back());
  }
}

// Pillow keeps the first frame's palette only: it is printed first, then
// the indexes of every frame.
const char* PILLOW_SCRIPT = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = sys.stdout.buffer
out.write(bytes(im.getpalette()[:768]))
for n in range(im.n_frames):
    im.seek(n)
    out.write(im.tobytes())
)";

void check_with_pillow(FrameSize size, const Sequence& frames) {
  auto run = test_support::run_program({ZORVEX_PYTHON, "-c", PILLOW_SCRIPT, OUTPUT});
  ASSERT_EQ(run.status, 0) << "Pillow could not read the file: " << run.err;
  const auto pixels = static_cast<size_t>(size.pixels());
  // Pillow does not show the ring frame, so there is one picture for each frame given. The size
  // must be right before the comparisons below read that far into the output.
  ASSERT_EQ(run.out.size(), 768 + frames.size() * pixels) << "Pillow frame count differs";
  const auto* out = reinterpret_cast<const uint8_t*>(run.out.data());
  EXPECT_EQ(std::memcmp(out, frames[0].palette.data(), 768), 0) << "Pillow's palette is not frame 1's, byte for byte";
  for (size_t f = 0; f < frames.size(); ++f)
    ASSERT_EQ(std::memcmp(out + 768 + f * pixels, frames[f].pixels.data(), pixels), 0) << "Pillow frame " << f;
}

// ffmpeg applies every colour chunk as 8-bit values and shows the ring frame.
void check_with_ffmpeg(FrameSize size, const Sequence& frames) {
  // Passthrough keeps ffmpeg from dropping or repeating frames to hold a steady rate, which would
  // upset the frame count checked below.
  auto run = test_support::run_program({"/usr/bin/ffmpeg", "-v", "error", "-i", OUTPUT, "-fps_mode", "passthrough",
                                        "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(run.status, 0) << "ffmpeg could not decode the file: " << run.err;
  const auto rgb_bytes = static_cast<size_t>(size.pixels()) * 3;
  // The ring frame is shown too, hence one frame more than was given, at three bytes a pixel.
  ASSERT_EQ(run.out.size(), (frames.size() + 1) * rgb_bytes) << "ffmpeg frame count differs";
  const auto* out = reinterpret_cast<const uint8_t*>(run.out.data());
  for (size_t f = 0; f <= frames.size(); ++f) {
    const Frame& expected = frames[f % frames.size()];
    // ffmpeg puts out colours and not indexes, so the expected picture is looked up pixel by pixel
    // in that frame's own palette.
    Bytes want(rgb_bytes);
    for (size_t i = 0; i < static_cast<size_t>(size.pixels()); ++i)
      std::memcpy(&want[i * 3], &expected.palette[expected.pixels[i] * 3], 3);
    ASSERT_EQ(std::memcmp(out + f * rgb_bytes, want.data(), rgb_bytes), 0) << "ffmpeg frame " << f;
  }
}

// One sequence with the size it is made for. `check` looks at details of the file that hold for
// this sequence alone and may be empty.
struct SequenceCase {
  const char* name;
  FrameSize size;
  std::function<Sequence(FrameSize, std::mt19937&)> make;
  std::function<void(const FlcFile&)> check;
};

std::vector<SequenceCase> sequence_cases() {
  auto moving_squares = [](FrameSize s, std::mt19937& rng) {
    Sequence frames;
    Bytes base = gradient(s, rng);
    Bytes palette = palette8(0);
    for (int i = 0; i < 6; ++i) {
      // Byte 30 is the red of entry 10. The change stays for frames 3 to 5, so a colour chunk is
      // due in frame 3 but not in frame 4, and again in the ring frame, which goes back to the
      // first palette.
      if (i == 3) palette[30] ^= 1;   // an entry changes in its low bit only
      // The square moves by a seventh of the width and an eighth of the height. At 320 x 200 it
      // has a side of 50 and ends at column 278 and row 175 in the last frame, still whole.
      frames.push_back({with_square(base, s, i * s.width / 7, i * s.height / 8, std::max(1, s.height / 4),
                                    static_cast<uint8_t>(250 - i)),
                        palette});
    }
    return frames;
  };
  return {
      {"2 x 1, the smallest frame", {2, 1},
       [](FrameSize, std::mt19937&) {
         // The second picture changes one pixel, the third only the palette. Frame 2 therefore has
         // a colour chunk and, for its equal pixels, still a word delta.
         return Sequence{{{1, 2}, palette8(1)}, {{1, 3}, palette8(1)}, {{1, 3}, palette8(2)}};
       },
       [](const FlcFile& flc) { EXPECT_EQ(chunk_types(flc.frames[2]), (std::vector<uint16_t>{4, 7})); }},
      {"320 x 200, moving squares", {320, 200}, moving_squares,
       [](const FlcFile& flc) {
         EXPECT_EQ(chunk_types(flc.frames[3]), (std::vector<uint16_t>{4, 7}));
         EXPECT_EQ(chunk_types(flc.frames[4]), std::vector<uint16_t>{7});
       }},
      {"640 x 480, moving squares", {640, 480}, moving_squares, nullptr},
      {"1024 x 768, moving squares", {1024, 768}, moving_squares, nullptr},
      {"4096 x 16: long skips and rows of the most packets", {4096, 16},
       [](FrameSize s, std::mt19937& rng) {
         Bytes a = three_and_one(s, 0);
         Bytes b = a;
         // The delta has to pass 4,095 unchanged pixels to reach this one, far more than one skip
         // byte can hold.
         b[static_cast<size_t>(s.width) - 1] ^= 0x55;   // one pixel at the end of the first row
         // Covers columns 4000 to 4009 in rows 3 to 12, so the change starts after a long skip and
         // unchanged rows lie above and below it.
         Bytes c = with_square(b, s, 4000, 3, 10, 9);
         return Sequence{{a, palette8(3)}, {b, palette8(3)}, {c, palette8(3)}, {noise(s, rng), palette8(3)}};
       },
       nullptr},
      {"4096 x 8: the worst rows, each row a packet limit's worth", {4096, 8},
       [](FrameSize s, std::mt19937& rng) {
         // Row by row: noise, alternating pixels, runs of three and one,
         // runs of two, one run, changes every third word, and two rows of
         // noise; then the same rows moved along and changed in part.
         auto rows = [&](int shift) {
           Bytes p(static_cast<size_t>(s.pixels()));
           // Drawn anew in each call, so row 0 changes almost everywhere from one picture to the
           // next.
           const Bytes n = noise(s, rng);
           for (int y = 0; y < s.height; ++y) {
             for (int x = 0; x < s.width; ++x) {
               // The shift moves the patterns of rows 1 to 3 along. Row 4 is the same flat 9 in
               // every picture, so the delta has an unchanged row between changed ones.
               const int at = x + shift;
               const uint8_t values[] = {n[static_cast<size_t>(y * s.width + x)],
                                         static_cast<uint8_t>(at & 1 ? 200 : 7),
                                         static_cast<uint8_t>(at % 4 == 3 ? 1 : 2 + (at / 4) % 50),
                                         static_cast<uint8_t>((at / 2) % 3),
                                         uint8_t{9},
                                         static_cast<uint8_t>((x / 2) % 3 == 0 ? shift + x % 7 : 0)};
               // The index stops at 5, so rows 5 to 7 all take the last value, which is set in one
               // word out of three and 0 in the others.
               p[static_cast<size_t>(y * s.width + x)] = values[std::min(y, 5)];
             }
           }
           return p;
         };
         // The palette stays the same for the second picture and changes with the third, so the
         // worst rows are written both with and without a colour chunk.
         return Sequence{{rows(0), palette8(6)}, {rows(1), palette8(6)}, {rows(4), palette8(7)}};
       },
       nullptr},
      {"equal frames: one empty word delta each", {320, 200},
       [](FrameSize s, std::mt19937& rng) {
         Frame f{gradient(s, rng), palette8(4)};
         return Sequence{f, f, f};
       },
       [](const FlcFile& flc) {
         for (size_t i = 1; i < flc.frames.size(); ++i) {
           EXPECT_EQ(chunk_types(flc.frames[i]), std::vector<uint16_t>{7});
           // A frame header of 16 bytes and a chunk header of 6 leave 4 bytes for the empty delta.
           EXPECT_EQ(flc.frames[i].size, 26u);
         }
       }},
      {"one picture: the ring frame is an empty word delta", {64, 10},
       [](FrameSize s, std::mt19937& rng) { return Sequence{{noise(s, rng), palette8(5)}}; },
       [](const FlcFile& flc) { EXPECT_EQ(flc.frame_two, flc.frames[1].offset); }},
  };
}

TEST(FlcWriter, SequencesAtEverySizeReadBackByThreeReaders) {
  SKIP_WITHOUT_BUILD_MACHINE_PROGRAMS();
  test_support::ScratchDir dir;
  // One engine serves all the cases in turn, so adding or moving a case that draws from it changes
  // the pictures of those behind it.
  std::mt19937 rng(14);
  for (const auto& c : sequence_cases()) {
    SCOPED_TRACE(c.name);
    Sequence frames = c.make(c.size, rng);
    ASSERT_EQ(write_flc(c.size, frames, 100), 1);
    FlcFile flc;
    check_with_our_reader(c.size, frames, flc, 100);
    // A failed ASSERT in the helper leaves only the helper. Without this return the case's own
    // check could index frames that were never read.
    if (::testing::Test::HasFatalFailure()) return;
    if (c.check) c.check(flc);
    check_with_pillow(c.size, frames);
    check_with_ffmpeg(c.size, frames);
  }
}

TEST(FlcEncoders, ColourChangesGoAsOnePacketOverTheirRange) {
  Bytes old_palette = palette8(0), new_palette = old_palette;
  // Entries 10 and 200 change by one bit each. The range from the first to the last is 200 - 10 +
  // 1 = 191 entries, and the unchanged ones between are written as well.
  new_palette[10 * 3] ^= 1;
  new_palette[200 * 3 + 2] ^= 0x80;
  uint8_t data[COLOUR_FULL_BYTES + 2];
  const uint8_t* o = old_palette.data();
  // Points into the vector, so the encoder call further down sees the later changes to the
  // palette.
  const uint8_t* n = new_palette.data();
  uint8_t* end = encode_colour_range(o, n, data);
  ASSERT_EQ(end - data, 2 + 2 + 191 * 3 + 1);   // padded to even
  EXPECT_EQ(data[0] | data[1] << 8, 1);
  EXPECT_EQ(data[2], 10);
  EXPECT_EQ(data[3], 191);
  // The colours start behind the 2-byte packet count, the skip and the entry count, and come from
  // byte 30, the red of entry 10.
  EXPECT_EQ(std::memcmp(data + 4, new_palette.data() + 30, 191 * 3), 0);
  EXPECT_EQ(encode_colour_range(o, o, data), data) << "equal palettes: no chunk";
  // With entry 0 and entry 255 both changed, the range is the full palette: 4 + 768 = 772 bytes,
  // already even.
  new_palette[0] ^= 2;
  new_palette[767] ^= 2;
  end = encode_colour_range(o, n, data);
  EXPECT_EQ(data[2], 0);
  EXPECT_EQ(data[3], 0) << "all 256 entries are written as a count of 0";
  EXPECT_EQ(end - data, 772);
}

TEST(FlcEncoders, RowsKeepToThePacketLimitsAndTheBound) {
  TestRowWorkspace workspace;
  // Pictures made to need the most packets and bytes, encoded into
  // buffers of exactly the bound.
  std::mt19937 rng(5);
  // All the widths are even, since the word delta works on pairs of pixels; they run from a single
  // pair to the full 4,096.
  for (FrameSize size : {FrameSize{2, 1}, FrameSize{254, 3}, FrameSize{4096, 4}, FrameSize{1022, 7}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const Bytes pictures[] = {noise(size, rng), three_and_one(size, 0), three_and_one(size, 1),
                              Bytes(static_cast<size_t>(size.pixels()), 7)};
    for (const Bytes& a : pictures) {
      // The same buffer serves the byte-run and the four deltas in turn, so each result is decoded
      // before the next one overwrites it.
      auto data = std::make_unique<uint8_t[]>(flc_pixel_data_bound(size));
      uint8_t* end = flc_encode_byte_run(a.data(), data.get(), size);
      ASSERT_LE(static_cast<uint32_t>(end - data.get()), flc_pixel_data_bound(size));
      Bytes decoded(a.size(), 0);
      ASSERT_EQ(test_support::apply_byte_run(data.get(), static_cast<size_t>(end - data.get()), decoded.data(),
                                             size.width, size.height),
                "");
      EXPECT_EQ(decoded, a);
      // Each picture also meets itself as the old one, so the empty delta is checked against the
      // bound and the decoder too.
      for (const Bytes& b : pictures) {
        end = flc_encode_word_delta(b.data(), a.data(), data.get(), size);
        ASSERT_LE(static_cast<uint32_t>(end - data.get()), flc_pixel_data_bound(size));
        // The decoder changes the picture in place, so it starts from the old one.
        decoded = b;
        ASSERT_EQ(test_support::apply_word_delta(data.get(), static_cast<size_t>(end - data.get()), decoded.data(),
                                                 size.width, size.height),
                  "");
        EXPECT_EQ(decoded, a);
      }
    }
  }
}

TEST(FlcEncoders, ARowOfAlternatingRunsStaysWithin127Packets) {
  TestRowWorkspace workspace;
  // Runs of three and single pixels in turn: a packet each would be 2,048
  // packets at 4,096 pixels and 160 at 320.
  for (int width : {4096, 320}) {
    // Braces do not allow narrowing from an int variable, hence the cast to the size's 16-bit
    // type.
    const FrameSize size{static_cast<int16_t>(width), 1};
    const Bytes row = three_and_one(size, 0);
    Bytes data(flc_pixel_data_bound(size));
    // The line starts with its packet count, so the first byte tells how many packets were used.
    // To stay within 127, the encoder has to put short runs into literals.
    flc_encode_byte_run_line(row.data(), data.data(), size.width);
    EXPECT_LE(data[0], 127) << width;
    EXPECT_GT(data[0], 0) << width;
  }
}

TEST(FlcWriter, SizesOutsideTheLimitsAreNotAllowed) {
  // The allowed sizes reach both ends, 2 x 1 and 4096 x 4096. A width of 3 lies between them and
  // is refused because it is odd; the other refusals lie just outside a limit, at zero or below
  // it.
  const struct {
    FrameSize size;
    bool allowed;
  } cases[] = {{{2, 1}, true},     {{4096, 4096}, true}, {{320, 200}, true}, {{1, 1}, false},
               {{3, 10}, false},   {{4098, 10}, false},  {{10, 0}, false},   {{10, 4097}, false},
               {{0, 10}, false},   {{-2, 10}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(flc_size_allowed(c.size), c.allowed) << c.size.width << " x " << c.size.height;
}

}  // namespace
