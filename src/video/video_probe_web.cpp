// The probe of a clip in a web page: what the page's description says of
// its stream, its packets and its first picture, measured by the rules of
// the native probe (the same span, count and sizes from the same
// timestamps), so that the timing of the animation is the same.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/named_files.h"
#include "platform/names.h"
#include "video/video_clip_web.h"
#include "video/video_source.h"

using namespace video_web;

namespace {

// A picture's duration where the stream gives no timestamps, at most.
constexpr int64_t MAX_UNTIMED_STEP = INT32_MAX;

// A turn within one degree of a quarter counts as that quarter: 89.5 gives 90. Every other angle
// gives 0, so 45 and 0 look alike here and the caller must tell them apart by theta itself.
int whole_turn(double theta) {
  for (int turn : {90, 180, 270})
    if (std::fabs(theta - turn) < 1.0) return turn;
  return 0;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool video_probe(const std::string& name, VideoProbe* probe, std::string* problem) {
  const std::string path = resolve_name(name);
  const EntryStatus info = entry_status(path);
  if (info.kind == EntryKind::none) {
    *problem = info.problem;
    return false;
  }
  if (info.kind != EntryKind::regular) {
    *problem = "not a regular file (a video is read more than once)";
    return false;
  }
  if (info.size == 0) {
    *problem = "the file is empty";
    return false;
  }
  Clip clip;
  if (!read_clip(&clip, problem)) return false;
  // read_clip is given no name, so this comparison ties the description to the file asked for.
  // Directories do not count: "clips/a.webm" matches a clip named "a.webm".
  if (clip.name != base_name(path)) {
    *problem = "the page has not decoded it";
    return false;
  }
  if (!clip.refused.empty()) {
    *problem = clip.refused;
    return false;
  }
  if (clip.time_num <= 0 || clip.time_den <= 0) {
    *problem = "its video has no time base";
    return false;
  }
  probe->format = clip.format;
  probe->codec = clip.codec.empty() ? "unknown" : clip.codec;
  probe->has_audio = clip.audio;
  probe->time_num = clip.time_num;
  probe->time_den = clip.time_den;
  probe->header_seconds = clip.header_seconds > 0 ? clip.header_seconds : -1;

  // The extreme values stand for "none yet": the first timed packet replaces both first and last,
  // and first still at INT64_MAX after the loop means that no packet had a timestamp.
  int64_t first = INT64_MAX, last = INT64_MIN, last_end = INT64_MIN, last_duration = 0, untimed_step = 0;
  for (const ClipPacket& packet : clip.packets) {
    if (packet.discard) continue;
    // The count goes on from the value the caller's probe holds, and takes in packets without a
    // timestamp.
    ++probe->packets;
    if (!packet.timed && untimed_step == 0 && packet.duration > 0 && packet.duration <= MAX_UNTIMED_STEP)
      untimed_step = packet.duration;
    if (!packet.timed) continue;
    first = std::min(first, packet.time);
    // Packets need not come in order of time, so the latest time is sought, not the last packet;
    // of equal times the later packet gives the duration.
    if (packet.time >= last) {
      last = packet.time;
      last_duration = packet.duration;
    }
    if (packet.duration > 0) last_end = std::max(last_end, packet.time + packet.duration);
  }
  if (clip.pictures.empty()) {
    *problem = clip.failed ? "its first picture does not decode (" + clip.failure + ")" : "no picture of it decodes";
    return false;
  }
  const double theta = clip.has_matrix ? matrix_turn(clip.matrix) : 0;
  probe->turn = whole_turn(theta);
  // An angle such as 45 leaves the picture unturned but is passed on to the caller.
  if (probe->turn == 0 && std::fabs(theta) > 1.0) probe->turn_ignored = theta;
  const ClipPicture& picture = clip.pictures.front();
  const bool across = probe->turn == 90 || probe->turn == 270;
  probe->width = across ? picture.height : picture.width;
  probe->height = across ? picture.width : picture.height;
  if (probe->width > MAX_VIDEO_SIDE || probe->height > MAX_VIDEO_SIDE) {
    *problem = "its pictures are " + std::to_string(probe->width) + " x " + std::to_string(probe->height) +
               " pixels; up to 32,767 on each side are read";
    return false;
  }
  if (first == INT64_MAX) {
    probe->untimed_step = untimed_step;
    first = 0;
    // Five packets of step 40 start at 0, 40, 80, 120 and 160, so the end below becomes 200.
    last = std::max<int64_t>(probe->packets - 1, 0) * untimed_step;
    last_duration = untimed_step;
  }
  // Times 0, 40 and 80 without durations give (80 - 0) / 2 = 40, and an end of 120.
  if (last_duration <= 0 && probe->packets > 1 && last > first) last_duration = (last - first) / (probe->packets - 1);
  probe->start = first;
  // An earlier picture with a long duration may outlast the last one, so the later end wins.
  probe->end = std::max(last + std::max<int64_t>(last_duration, 0), last_end);
  return true;
}
