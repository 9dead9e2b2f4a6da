// Animation files made through the writer, read back frame by frame by our
// reader, by Pillow and by ffmpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "fli/fli_writer.h"
#include "fli/pixel_encoders.h"
#include "fli/row_packing.h"
#include "fli_sequences.h"
#include "row_workspace_fixture.h"
#include "platform/staging.h"
#include "support/fli_reader.h"
#include "support/test_support.h"

namespace {

using namespace fli_test;
using test_support::FliFile;
using test_support::FliFrame;

// The loops over the sequence cases write this one name again for each case, so all checks of a
// case have to run before the next case is written.
constexpr const char* OUTPUT = "ANIM.FLI";

// Keeps the chunks in file order, so comparing with a whole list checks order and number as well
// as kind. A frame without chunks gives an empty list.
std::vector<uint16_t> chunk_types(const FliFrame& frame) {
  std::vector<uint16_t> types;
  for (const auto& c : frame.chunks) types.push_back(c.type);
  return types;
}

// Pillow decodes the header's frame count of frames and keeps the palette of
// frame 0 (as 6-bit values shifted left by 2): it prints that palette, then
// the palette indexes of every frame.
const char* PILLOW_SCRIPT = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = sys.stdout.buffer
out.write(bytes(im.getpalette()[:768]))
for n in range(im.n_frames):
    im.seek(n)
    if im.mode != 'P':
        sys.exit('mode ' + im.mode)
    out.write(im.tobytes())
)";

// The script's output is one stream without separators: 768 palette bytes, then 64,000 indexes a
// frame. The ring frame must not show up in it, because the header's count leaves it out. Palettes
// after frame 0 are not checked here, since indexes look the same under any palette.
void check_with_pillow(const std::string& path, const Sequence& frames) {
  auto run = test_support::run_program({ZORVEX_PYTHON, "-c", PILLOW_SCRIPT, path});
  ASSERT_EQ(run.status, 0) << "Pillow could not read the file (is python3-pil installed?): " << run.err;
  // The length has to be right before the raw pointer is used: the comparisons below do no bounds
  // checks of their own.
  ASSERT_EQ(run.out.size(), 768 + frames.size() * FLI_FRAME.pixels()) << "Pillow frame count differs";
  const auto* out = reinterpret_cast<const uint8_t*>(run.out.data());
  // The shift leaves the two low bits zero, so full intensity 63 comes back as 252, not 255.
  // Dividing by 3 turns a byte position into a palette entry: byte 31 belongs to entry 10.
  for (int i = 0; i < 768; ++i)
    ASSERT_EQ(out[i], frames[0].palette[i] << 2) << "Pillow palette entry " << i / 3;
  for (size_t f = 0; f < frames.size(); ++f) {
    const uint8_t* pixels = out + 768 + f * FLI_FRAME.pixels();
    ASSERT_EQ(std::memcmp(pixels, frames[f].pixels.data(), FLI_FRAME.pixels()), 0) << "Pillow frame " << f;
  }
}

// ffmpeg applies every colour chunk and shows the ring frame as one frame
// more. It widens 6-bit components to 8 bits as (v << 2) | (v >> 4): found by
// decoding a palette of every value 0..63.
uint8_t ffmpeg_component(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Compares colours rather than indexes, so a palette change missing from any frame shows here,
// where the Pillow check would not see it. The passthrough mode keeps ffmpeg from repeating or
// dropping frames to suit a rate, which would spoil the count.
void check_with_ffmpeg(const std::string& path, const Sequence& frames) {
  auto run = test_support::run_program({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-fps_mode",
                                        "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(run.status, 0) << "ffmpeg could not decode the file (is ffmpeg installed?): " << run.err;
  constexpr size_t FRAME_RGB = FLI_FRAME.pixels() * 3;
  // Three pictures must give four frames of 192,000 bytes, 768,000 in all. The loops below rely on
  // this length.
  ASSERT_EQ(run.out.size(), (frames.size() + 1) * FRAME_RGB) << "ffmpeg frame count differs";
  const auto* out = reinterpret_cast<const uint8_t*>(run.out.data());
  for (size_t f = 0; f <= frames.size(); ++f) {
    const Frame& expected = frames[f % frames.size()];  // the ring frame shows frame 0
    const uint8_t* rgb = out + f * FRAME_RGB;
    for (int i = 0; i < FLI_FRAME.pixels(); ++i) {
      // Three palette bytes belong to each index: pixel value 10 takes bytes 30 to 32, and 255
      // takes the last three, 765 to 767.
      const uint8_t* entry = expected.palette.data() + expected.pixels[i] * 3;
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(rgb[i * 3 + c], ffmpeg_component(entry[c]))
            << "ffmpeg frame " << f << " pixel " << i << " component " << c;
      }
    }
  }
}

// Fills fli for the caller's further checks. A failed ASSERT leaves only this function, so the
// caller must ask for a fatal failure before it indexes into fli.
void check_with_our_reader(const std::string& path, const Sequence& frames, FliFile& fli) {
  ASSERT_EQ(test_support::read_fli_file(path, fli), "");
  EXPECT_EQ(fli.file_size, test_support::read_file(path).size());
  EXPECT_EQ(fli.frame_count, frames.size());
  // A finished animation has flags 3; one closed before its ring frame has 0, as the test of
  // stopping early shows.
  EXPECT_EQ(fli.flags, 3);
  EXPECT_EQ(fli.speed, 5);
  ASSERT_EQ(fli.frames.size(), frames.size() + 1) << "the ring frame follows the last picture";
  ASSERT_EQ(fli.frames[0].chunks.size(), 2u);
  EXPECT_EQ(fli.frames[0].chunks[0].type, 11);
  // A full palette in one packet: 6 bytes of chunk header, 2 for the packet count, 2 for the
  // packet's skip and size, and 768 colour bytes make 778.
  EXPECT_EQ(fli.frames[0].chunks[0].size, 778u);
  // Runs one past the last picture. With three pictures, f = 3 wraps to picture 0, which the ring
  // frame must restore in both pixels and palette.
  for (size_t f = 0; f <= frames.size(); ++f) {
    const Frame& expected = frames[f % frames.size()];
    EXPECT_EQ(first_difference(fli.frames[f].pixels, expected.pixels), -1) << "pixels of frame " << f;
    EXPECT_EQ(first_difference(fli.frames[f].palette, expected.palette), -1) << "palette of frame " << f;
  }
}

// The check holds for the plain FLI form only. The test of the every-player form uses make and
// leaves check alone, because there the chunk types follow from which form is smallest.
struct SequenceCase {
  const char* name;
  std::function<Sequence(std::mt19937&)> make;
  std::function<void(const FliFile&)> check;  // what is particular to the sequence
};

// Both tests that use these cases seed with 2024 and draw random numbers only through make, in
// this order, so they write the same pictures. Adding or moving a case changes the pictures of the
// cases after it.
std::vector<SequenceCase> sequence_cases() {
  return {
      {"equal frames are 16 bytes",
       [](std::mt19937& rng) {
         Frame f{gradient_picture(rng), ramp_palette(0)};
         return Sequence{f, f, f};
       },
       [](const FliFile& fli) {
         // Starts after frame 0 and takes in the ring frame, which is also equal to the picture
         // before it.
         for (size_t i = 1; i < fli.frames.size(); ++i) {
           EXPECT_EQ(fli.frames[i].size, 16u);
           EXPECT_TRUE(fli.frames[i].chunks.empty());
         }
         // The 128-byte file header, frame 0, then 16 bytes each for two repeated pictures and the
         // ring frame.
         EXPECT_EQ(fli.file_size, 128 + fli.frames[0].size + 3 * 16);
       }},
      {"a palette-only change is one colour chunk",
       [](std::mt19937& rng) {
         Frame f{gradient_picture(rng), ramp_palette(0)};
         Frame g = f;
         // 63 - v differs from v for any whole v, as 63 is odd, and stays within 0..63: 20 becomes
         // 43. The two changed bytes lie in entries 10 and 255, far apart, yet must share one
         // chunk.
         g.palette[30] = 63 - g.palette[30];
         g.palette[767] = 63 - g.palette[767];
         return Sequence{f, g};
       },
       [](const FliFile& fli) {
         EXPECT_EQ(chunk_types(fli.frames[1]), std::vector<uint16_t>{11});
         // The ring frame puts the two colours back, so it too is a colour chunk without pixels.
         EXPECT_EQ(chunk_types(fli.frames[2]), std::vector<uint16_t>{11});
       }},
      {"noise as frame 0 is a copy chunk",
       [](std::mt19937& rng) {
         // Braced lists are evaluated left to right, so the noise is drawn before the gradient and
         // the pictures are the same on each run.
         return Sequence{{noise_picture(rng), ramp_palette(1)}, {gradient_picture(rng), ramp_palette(1)}};
       },
       [](const FliFile& fli) {
         // 16 bytes of frame header, 778 of colours and 64,006 of pixels make 64,800.
         EXPECT_EQ(fli.frames[0].size, 64800u);
         EXPECT_EQ(chunk_types(fli.frames[0]), (std::vector<uint16_t>{11, 16}));
         EXPECT_EQ(fli.frames[0].chunks[1].size, 64006u);
       }},
      {"a delta that reaches the limit is a copy chunk",
       [](std::mt19937& rng) {
         Bytes flat(FLI_FRAME.pixels(), 3);
         Bytes noise = noise_picture(rng);
         return Sequence{{flat, ramp_palette(0)}, {noise, ramp_palette(2)}, {noise_picture(rng), ramp_palette(2)}};
       },
       [](const FliFile& fli) {
         EXPECT_EQ(chunk_types(fli.frames[0]), (std::vector<uint16_t>{11, 15}));
         EXPECT_EQ(chunk_types(fli.frames[1]), (std::vector<uint16_t>{11, 16}));
         // The palette is the same as in frame 1, so noise over noise needs no colour chunk.
         EXPECT_EQ(chunk_types(fli.frames[2]), std::vector<uint16_t>{16});
         EXPECT_EQ(chunk_types(fli.frames[3]), (std::vector<uint16_t>{11, 12}));  // back to flat
       }},
      {"two frames: deltas 0 to 1 and back",
       [](std::mt19937& rng) {
         Bytes base = gradient_picture(rng);
         return Sequence{{base, ramp_palette(0)}, {with_square(base, 100, 50, 40, 250), ramp_palette(0)}};
       },
       [](const FliFile& fli) {
         EXPECT_EQ(chunk_types(fli.frames[1]), std::vector<uint16_t>{12});
         EXPECT_EQ(chunk_types(fli.frames[2]), std::vector<uint16_t>{12});
       }},
      {"one frame: the ring frame is empty",
       [](std::mt19937& rng) { return Sequence{{gradient_picture(rng), ramp_palette(3)}}; },
       [](const FliFile& fli) {
         // The ring frame goes from the last picture to the first, here one and the same, so
         // nothing but its 16-byte header is left.
         EXPECT_EQ(fli.frames[1].size, 16u);
         EXPECT_EQ(chunk_types(fli.frames[0]), (std::vector<uint16_t>{11, 15}));
       }},
      {"a long mixed sequence",
       [](std::mt19937& rng) {
         Sequence frames;
         Bytes background = gradient_picture(rng);
         Bytes palette = ramp_palette(0);
         for (int i = 0; i < 30; ++i) {
           // True for frames 3, 10, 17 and 24. Adding 9 modulo 64 always changes the value and
           // keeps it in 6 bits: 60 becomes 5.
           if (i % 7 == 3) {  // a few entries fade
             for (int e = 40; e < 48; ++e) palette[e * 3] = static_cast<uint8_t>((palette[e * 3] + 9) % 64);
           }
           if (i == 12) palette = ramp_palette(4);          // a whole new palette
           if (i == 20) background = gradient_picture(rng);  // a scene cut
           // At i = 0 the first position is -20, so with_square has to accept a negative one. The
           // value ends at 229 for i = 29 and still fits a byte.
           Bytes pixels = with_square(background, i * 10 - 20, 30 + i * 4, 48, static_cast<uint8_t>(200 + i));
           pixels = with_square(pixels, 300 - i * 9, 10, 24, 7);
           // Replaces the squares altogether. The palette last faded at frame 24, so frame 25 must
           // be a copy chunk with no colours before it.
           if (i == 25) pixels = noise_picture(rng);
           frames.push_back({pixels, palette});
         }
         return frames;
       },
       [](const FliFile& fli) {
         EXPECT_EQ(chunk_types(fli.frames[3]), (std::vector<uint16_t>{11, 12}));
         EXPECT_EQ(chunk_types(fli.frames[4]), std::vector<uint16_t>{12});
         EXPECT_EQ(chunk_types(fli.frames[25]), std::vector<uint16_t>{16});
       }},
  };
}

TEST(FliWriter, SequencesReadBackByThreeReaders) {
  test_support::ScratchDir dir;
  std::mt19937 rng(2024);
  for (const auto& c : sequence_cases()) {
    SCOPED_TRACE(c.name);
    Sequence frames = c.make(rng);
    ASSERT_EQ(write_animation(OUTPUT, frames), 1);
    FliFile fli;
    check_with_our_reader(OUTPUT, frames, fli);
    // A fatal failure in the helper does not stop this test by itself. Without the return, the
    // case's check could index frames that were never read.
    if (::testing::Test::HasFatalFailure()) return;
    c.check(fli);
    check_with_pillow(OUTPUT, frames);
    check_with_ffmpeg(OUTPUT, frames);
  }
}

// The frame of an FLI of /Q or /G: one colour packet, and pixels as the
// smallest of the packed delta, the packed byte-run of the whole picture and
// the pixels as they are.
void check_every_player_frame(const Bytes& file, const FliFrame& frame, const Frame* before, const Frame& now) {
  TestRowWorkspace workspace;
  // An equal frame has no chunks, so nothing is compared for it here.
  for (const auto& chunk : frame.chunks) {
    if (chunk.type == 11) {
      // The packet count is a little-endian word right after the chunk's 6-byte header. It is
      // taken from the raw file, at the chunk's offset.
      EXPECT_EQ(file[chunk.offset + 6] | file[chunk.offset + 7] << 8, 1) << "one colour packet";
      continue;
    }
    auto data = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
    // Starts from the pixels as they are, 64,000 bytes as a copy chunk; a packed form has to be
    // strictly smaller to replace it.
    uint32_t smallest = FLI_FRAME.pixels();
    uint16_t type = 16;
    const uint8_t* end = nullptr;
    // Frame 0 has no picture before it, so a delta is not a candidate there.
    if (before) {
      end = encode_delta(before->pixels.data(), now.pixels.data(), data.get(), FLI_FRAME.width, FLI_FRAME.height,
                         encode_packed_delta_line);
      if (end && static_cast<uint32_t>(end - data.get()) < smallest) {
        smallest = static_cast<uint32_t>(end - data.get());
        type = 12;
      }
    }
    // The best size so far is the bound to beat, so on a tie the earlier choice stays: after a
    // delta of 5,000 bytes a byte-run needs 4,999 or fewer. Writing over the delta in the same
    // buffer does no harm, as only its length is still needed.
    end = put_byte_run_below(now.pixels.data(), FLI_FRAME.width, FLI_FRAME.height, smallest, data.get());
    if (end) {
      smallest = static_cast<uint32_t>(end - data.get());
      type = 15;
    }
    EXPECT_EQ(chunk.type, type);
    EXPECT_EQ(chunk.size, 6 + smallest);
  }
}

TEST(FliWriter, EveryPlayerFramesAreTheSmallestAndReadBackByThreeReaders) {
  test_support::ScratchDir dir;
  std::mt19937 rng(2024);
  // Gathered over all cases: without one later byte-run, the readers would never have played that
  // kind of frame and the test would prove less than it claims.
  bool byte_run_later = false;
  for (const auto& c : sequence_cases()) {
    SCOPED_TRACE(c.name);
    Sequence frames = c.make(rng);
    ASSERT_EQ(write_animation(OUTPUT, frames, 5, AnimationFormat::fli_every_player), 1);
    FliFile fli;
    check_with_our_reader(OUTPUT, frames, fli);
    if (::testing::Test::HasFatalFailure()) return;
    const Bytes file = test_support::read_file(OUTPUT);
    for (size_t f = 0; f < fli.frames.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      // For the ring frame, f equals the number of pictures: the picture before is the last one
      // and the picture now is the first.
      check_every_player_frame(file, fli.frames[f], f ? &frames[f - 1] : nullptr, frames[f % frames.size()]);
      for (const auto& chunk : fli.frames[f].chunks) byte_run_later |= f > 0 && chunk.type == 15;
    }
    check_with_pillow(OUTPUT, frames);
    check_with_ffmpeg(OUTPUT, frames);
  }
  EXPECT_TRUE(byte_run_later) << "a later frame as a byte-run, played by every reader";
}

// Calls the writer directly and closes without a ring frame, so the file holds exactly as many
// frames as its header counts.
TEST(FliWriter, StoppedEarlyTheHeaderCountsTheFramesWritten) {
  test_support::ScratchDir dir;
  std::mt19937 rng(7);
  auto buffer = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
  Bytes palette = ramp_palette(0);
  Bytes previous = gradient_picture(rng);
  FliWriter writer;
  ASSERT_EQ(fli_create(&writer, buffer.get(), OUTPUT, FLI_FRAME, {previous.data(), palette.data()}, 5), 1);
  EXPECT_TRUE(writer.created);
  for (int i = 1; i <= 3; ++i) {
    Bytes next = with_square(previous, i * 30, 40, 20, 9);
    ASSERT_EQ(fli_add_frame(&writer, buffer.get(), {previous.data(), palette.data()}, {next.data(), palette.data()}),
              1);
    // Each change is encoded against the picture shown last, so this must follow the call. It also
    // leaves the final picture here for the comparison at the end.
    previous = next;
  }
  EXPECT_EQ(fli_close(&writer), 1);
  EXPECT_EQ(fli_close(&writer), 1) << "closing with no open file does nothing";
  // The file is read back under its own name, so the commit has to come before the reader.
  ASSERT_EQ(staging_commit(), 1);

  FliFile fli;
  ASSERT_EQ(test_support::read_fli_file(OUTPUT, fli), "");
  // One frame from fli_create and three added.
  EXPECT_EQ(fli.frame_count, 4);
  EXPECT_EQ(fli.flags, 0);
  EXPECT_EQ(fli.frames.size(), 4u);
  EXPECT_EQ(fli.file_size, test_support::read_file(OUTPUT).size());
  EXPECT_EQ(first_difference(fli.frames[3].pixels, previous), -1);
}

TEST(FliWriter, AFileThatCannotBeCreatedIsReported) {
  test_support::ScratchDir dir;
  std::string out = test_support::capture_stdout(
      [](void*) {
        auto buffer = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
        Bytes pixels(FLI_FRAME.pixels(), 0), palette(768, 0);
        FliWriter writer;
        EXPECT_EQ(fli_create(&writer, buffer.get(), "NO/SUCH/DIR/ANIM.FLI", FLI_FRAME, {pixels.data(), palette.data()},
                             5),
                  0);
        EXPECT_FALSE(writer.created);
        // Closing after a failed create must succeed and stay silent: the exact comparison of the
        // output below would catch a second message.
        EXPECT_EQ(fli_close(&writer), 1);
      },
      nullptr);
  EXPECT_EQ(out, "Sorry, ZORVEX can't create:\nNO/SUCH/DIR/ANIM.FLI\n");
}

TEST(FliWriter, TheLargestFrameFitsTheBuffer) {
  // Noise with a full palette is the largest frame there is: built straight
  // into a buffer of exactly the driver's size.
  std::mt19937 rng(3);
  Bytes noise = noise_picture(rng);
  Bytes palette = ramp_palette(5);
  auto buffer = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
  const FramePicture shown{noise.data(), palette.data()};
  // A whole frame needs no picture before it, hence the empty first one.
  EXPECT_EQ(build_animation_frame(AnimationFormat::fli, buffer.get(), FLI_FRAME, {{}, shown, FrameForm::whole}),
            64800u);
  Bytes other = noise_picture(rng);
  Bytes other_palette = ramp_palette(0);
  // Both noise and palette differ from the picture before, so the change form gains nothing and
  // ends at the same size: 16 + 778 + 64,006.
  EXPECT_EQ(build_animation_frame(AnimationFormat::fli, buffer.get(), FLI_FRAME,
                                  {{other.data(), other_palette.data()}, shown, FrameForm::change}),
            64800u);
}

}  // namespace
