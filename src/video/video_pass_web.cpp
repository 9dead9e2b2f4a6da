// One pass over the frames of the animation in a web page: the page has
// decoded every picture of the clip before the run, so the pass only picks,
// by the native pass's rule, which picture each frame shows, and converts
// it when it is taken. Everything happens on the run's one thread.
#include <memory>
#include <string>
#include <vector>

#include "video/video_clip_web.h"
#include "video/video_source.h"

using namespace video_web;

namespace {

__extension__ typedef __int128 Wide;

struct WebPass {
  Clip clip;
  VideoProbe probe;
  VideoTiming timing;
  std::vector<int> shows;      // the picture each frame shows
  int64_t failed_from = -1;    // frames from here on cannot be made
  std::string failure;
  int converted = -1;          // the picture last converted, kept for the frames after that show it too
  std::shared_ptr<VideoFrame> frame;
};

std::unique_ptr<WebPass> pass;

double seconds_of(const WebPass& p, int64_t timestamp) {
  return static_cast<double>(timestamp - p.probe.start) * p.probe.time_num / p.probe.time_den;
}

// Frame i shows the picture the video shows halfway through its time: the
// last one whose timestamp is not after it (the native pass's rule).
bool tick_before(const WebPass& p, int64_t index, int64_t timestamp) {
  const Wide middle = static_cast<Wide>(2 * index + 1) * p.timing.delay * p.probe.time_den;
  const Wide shown = static_cast<Wide>(timestamp - p.probe.start) * 2 * p.timing.units_per_second *
                     p.probe.time_num;
  return middle < shown;
}

// Which picture each frame shows, in the order they were decoded: a
// picture replaces the one before from its timestamp on; one whose time
// is not after the last one's replaces it unshown.
void plan_frames(WebPass* p) {
  const int64_t frames = p->timing.frames;
  p->shows.assign(static_cast<size_t>(frames), -1);
  int64_t next = 0, pending_time = 0;
  int pending = -1;
  for (size_t k = 0; k < p->clip.pictures.size(); ++k) {
    const ClipPicture& picture = p->clip.pictures[k];
    int64_t timestamp = picture.time;
    if (!picture.timed) {
      const int64_t step = p->probe.untimed_step > 0 ? p->probe.untimed_step : 1;
      timestamp = pending >= 0 ? pending_time + step : p->probe.start;
    }
    if (pending >= 0 && timestamp > pending_time)
      while (next < frames && tick_before(*p, next, timestamp)) p->shows[next++] = pending;
    pending = static_cast<int>(k);
    pending_time = timestamp;
  }
  if (p->clip.failed) {
    p->failed_from = next;
    p->failure = "cannot be decoded at " + video_time_text(p->clip.failed_seconds) + ": " + p->clip.failure;
    return;
  }
  if (pending < 0) {
    p->failed_from = 0;
    p->failure = "cannot be decoded at 0:00.000: no picture of it decodes";
    return;
  }
  while (next < frames) p->shows[next++] = pending;
}

bool made(int64_t index) {
  return pass && index >= 0 && index < pass->timing.frames && (pass->failed_from < 0 || index < pass->failed_from);
}

}  // namespace

bool video_pass_start(const std::string&, const VideoProbe& probe, const VideoTiming& timing, int) {
  video_pass_stop();
  pass = std::make_unique<WebPass>();
  pass->probe = probe;
  pass->timing = timing;
  std::string problem;
  if (!read_clip(&pass->clip, &problem)) {
    pass->failed_from = 0;
    pass->failure = "no longer opens: " + problem;
    return true;
  }
  plan_frames(pass.get());
  return true;
}

int video_frame_size(int64_t index, int32_t* width, int32_t* height, const Progress&) {
  if (!made(index)) return 0;
  const ClipPicture& picture = pass->clip.pictures[pass->shows[static_cast<size_t>(index)]];
  const bool across = pass->probe.turn == 90 || pass->probe.turn == 270;
  *width = across ? picture.height : picture.width;
  *height = across ? picture.width : picture.height;
  return 1;
}

int video_take_frame(int64_t index, std::shared_ptr<const VideoFrame>* frame, std::string* problem,
                     const Progress&) {
  problem->clear();
  if (!pass || index < 0 || index >= pass->timing.frames) return 0;
  if (!made(index)) {
    *problem = pass->failure;
    return 0;
  }
  const int shown = pass->shows[static_cast<size_t>(index)];
  if (shown != pass->converted) {
    const ClipPicture& picture = pass->clip.pictures[static_cast<size_t>(shown)];
    auto converted = std::make_shared<VideoFrame>();
    std::string why;
    if (!load_picture(picture, converted.get(), &why)) {
      const double at = picture.timed ? seconds_of(*pass, picture.time) : 0;
      *problem = "cannot be decoded at " + video_time_text(at) + ": " + why;
      return 0;
    }
    converted->seconds = picture.timed ? seconds_of(*pass, picture.time) : 0;
    turn_frame(converted.get(), pass->probe.turn);
    pass->frame = std::move(converted);
    pass->converted = shown;
  }
  *frame = pass->frame;
  return 1;
}

void video_pass_stop() { pass.reset(); }
