// The delay and the length of an animation made from a clip, in the units
// of either output (1/70 s for FLI, milliseconds for FLC), and the picture a
// video frame serves to the resampling.
#include <gtest/gtest.h>

#include <memory>

#include "picture/video_picture.h"
#include "video/video_source.h"

namespace {

// A clip of `packets` pictures from `start` to `end` in a time base of
// num/den seconds.
VideoProbe clip(int64_t packets, int64_t start, int64_t end, int32_t num, int32_t den) {
  VideoProbe probe;
  probe.packets = packets;
  probe.start = start;
  probe.end = end;
  probe.time_num = num;
  probe.time_den = den;
  return probe;
}

TEST(VideoTiming, DelayAndLengthInTheOutputsUnit) {
  struct Case {
    const char* what;
    VideoProbe probe;
    int32_t fli_delay, fli_frames, flc_delay, flc_frames;
  };
  const Case cases[] = {
      // MP4's 1/15360 s: 300 pictures of 30 fps are 10 s; 70/30 = 2.33 -> 2,
      // and 10 s of 2/70 s are 350 frames; 1000/30 = 33.3 -> 33 ms, 303 frames.
      {"30 fps", clip(300, 0, 300 * 512, 1, 15360), 2, 350, 33, 303},
      {"29.97 fps", clip(300, 0, 300 * 1001, 1, 30000), 2, 350, 33, 303},
      {"25 fps", clip(50, 0, 50 * 40, 1, 1000), 3, 47, 40, 50},
      {"24 fps", clip(48, 0, 48 * 3750, 1, 90000), 3, 47, 42, 48},
      {"14 fps", clip(28, 0, 28, 1, 14), 5, 28, 71, 28},
      {"10 fps", clip(10, 100, 110, 1, 10), 7, 10, 100, 10},
      {"60 fps", clip(60, 0, 60, 1, 60), 1, 70, 17, 59},
      {"a start after 0", clip(30, 9000, 9000 + 30 * 3000, 1, 90000), 2, 35, 33, 30},
      {"one picture without length", clip(1, 0, 0, 1, 25), 5, 1, 71, 1},
      {"one slow picture", clip(1, 0, 400, 1, 100), 280, 1, 4000, 1},
      {"a very fast clip", clip(1000, 0, 1000, 1, 1000), 1, 70, 1, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t fli = video_default_delay(c.probe, 70, 5);
    const int32_t flc = video_default_delay(c.probe, 1000, 71);
    EXPECT_EQ(fli, c.fli_delay);
    EXPECT_EQ(video_frame_count(c.probe, fli, 70), c.fli_frames);
    EXPECT_EQ(flc, c.flc_delay);
    EXPECT_EQ(video_frame_count(c.probe, flc, 1000), c.flc_frames);
  }
}

TEST(VideoTiming, HoursOfTimestampsDoNotOverflow) {
  // A day of 90 kHz timestamps at 1/70 s: products far beyond 64 bits.
  const VideoProbe day = clip(INT64_C(2592000), 0, INT64_C(86400) * 90000, 1, 90000);
  EXPECT_EQ(video_frame_count(day, 1, 70), INT64_C(86400) * 70);
  EXPECT_EQ(video_default_delay(day, 70, 5), 2);
}

TEST(VideoTiming, TimesForMessages) {
  EXPECT_EQ(video_time_text(0), "0:00.000");
  EXPECT_EQ(video_time_text(3.25), "0:03.250");
  EXPECT_EQ(video_time_text(500), "8:20.000");
  EXPECT_EQ(video_time_text(-1), "0:00.000");
}

TEST(VideoPicture, RowsAsSixBitComponentsAndAlpha) {
  auto frame = std::make_shared<VideoFrame>();
  frame->width = 2;
  frame->height = 2;
  frame->bytes_per_pixel = 4;
  frame->has_alpha = true;
  frame->pixels = {255, 128, 3, 0, 4, 8, 252, 200, 7, 11, 13, 255, 64, 65, 66, 127};
  VideoPicture picture;
  picture.open(frame);
  ASSERT_TRUE(picture.read_row());
  EXPECT_EQ(picture.component_line(0)[0], 63);
  EXPECT_EQ(picture.component_line(1)[0], 32);
  EXPECT_EQ(picture.component_line(2)[0], 0);
  EXPECT_EQ(picture.component_line(2)[1], 63);
  EXPECT_EQ(picture.alpha_line()[0], 0);
  EXPECT_EQ(picture.alpha_line()[1], 200);
  ASSERT_TRUE(picture.read_row());
  EXPECT_EQ(picture.component_line(0)[1], 16);
  EXPECT_EQ(picture.alpha_line()[1], 127);
  EXPECT_FALSE(picture.read_row());
  picture.rewind();
  ASSERT_TRUE(picture.read_row());
  EXPECT_EQ(picture.component_line(0)[0], 63);

  picture.keep_eight_bits(true);
  picture.rewind();
  ASSERT_TRUE(picture.read_row());
  EXPECT_EQ(picture.component_line(0)[0], 255);
  EXPECT_EQ(picture.component_line(1)[0], 128);
  picture.keep_eight_bits(false);

  // Without alpha the line is opaque.
  auto rgb = std::make_shared<VideoFrame>();
  rgb->width = 1;
  rgb->height = 1;
  rgb->pixels = {9, 9, 9};
  picture.open(rgb);
  ASSERT_TRUE(picture.read_row());
  EXPECT_EQ(picture.alpha_line()[0], 255);
  EXPECT_EQ(picture.component_line(0)[0], 2);
}

}  // namespace
