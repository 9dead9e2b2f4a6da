// libFuzzer target: any bytes as a video clip, probed as the command line
// probes it, then decoded in one pass with every frame of the animation
// taken and read line by line as the resampling reads a picture. Only the
// first frames are taken, so that a clip that claims hours stays quick.
// Afterwards the arena must be whole again.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz_scratch.h"
#include "memory/arena.h"
#include "picture/picture_reader.h"
#include "video/video_source.h"

namespace {

constexpr uint32_t FUZZ_ARENA_PARAGRAPHS = (8u << 20) / PARAGRAPH;
constexpr int64_t MAX_FRAMES_TAKEN = 24;
// Frames of a few megapixels at most: a larger one is sound, only slow.
constexpr int64_t MAX_PIXELS = int64_t{4} << 20;

const std::string* clip_name = nullptr;

void read_frames(const VideoProbe& probe) {
  VideoTiming timing;
  timing.units_per_second = 70;
  timing.delay = video_default_delay(probe, 70, 5);
  timing.frames = std::min(video_frame_count(probe, timing.delay, 70), MAX_FRAMES_TAKEN);
  VideoPass pass;
  if (!pass.start(*clip_name, probe, timing, 4)) return;
  unsigned sum = 0;
  for (int64_t i = 0; i < timing.frames; ++i) {
    std::shared_ptr<const VideoFrame> frame;
    std::string problem;
    if (!pass.take_frame(i, &frame, &problem, Progress{})) break;
    PictureReader reader;
    if (!open_video_picture(&reader, frame)) break;
    const int16_t width = picture_width(reader);
    for (int16_t row = 0; row < picture_height(reader); ++row) {
      if (!read_picture_line(&reader)) break;
      for (int c = 0; c < 3; ++c) sum += picture_component_line(reader, c)[width - 1];
      sum += picture_alpha_line(&reader)[width - 1];
    }
  }
  if (sum == 0xFFFFFFFFu) std::puts("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (clip_name = &start_fuzz_scratch("CLIP.VID", FUZZ_ARENA_PARAGRAPHS), true);
  (void)started;
  write_fuzz_picture(data, size);
  VideoProbe probe;
  std::string problem;
  if (video_probe(*clip_name, &probe, &problem) &&
      static_cast<int64_t>(probe.width) * probe.height <= MAX_PIXELS) {
    read_frames(probe);
  }
  unlink(clip_name->c_str());
  check_arena_whole();
  return 0;
}
