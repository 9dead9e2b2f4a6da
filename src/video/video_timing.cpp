// The timing of an animation made from a clip: its delay and length from
// the probe's span and count of pictures, and times written for messages.
// Every reading of clips shares it, whichever library or browser decodes.
#include <cstdio>
#include <string>

#include "video/video_source.h"

namespace {

// Products of timestamps, rates and counts, exact for any time base.
__extension__ typedef __int128 Wide;

}  // namespace

int32_t video_default_delay(const VideoProbe& probe, int32_t units_per_second, int32_t fallback) {
  if (probe.end <= probe.start || probe.packets < 1) return fallback;
  const Wide numerator = static_cast<Wide>(probe.end - probe.start) * units_per_second * probe.time_num;
  const Wide denominator = static_cast<Wide>(probe.packets) * probe.time_den;
  const Wide delay = (2 * numerator + denominator) / (2 * denominator);
  if (delay < 1) return 1;
  if (delay > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(delay);
}

int64_t video_frame_count(const VideoProbe& probe, int32_t delay, int32_t units_per_second) {
  if (probe.end <= probe.start || delay < 1) return 1;
  const Wide numerator = static_cast<Wide>(probe.end - probe.start) * units_per_second * probe.time_num;
  const Wide denominator = static_cast<Wide>(delay) * probe.time_den;
  const Wide count = (2 * numerator + denominator) / (2 * denominator);
  if (count < 1) return 1;
  if (count > INT64_MAX / 2) return INT64_MAX / 2;
  return static_cast<int64_t>(count);
}

std::string video_time_text(double seconds) {
  if (seconds < 0) seconds = 0;
  const long thousandths = static_cast<long>(seconds * 1000 + 0.5);
  char text[48];
  std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", thousandths / 60000, thousandths / 1000 % 60,
                thousandths % 1000);
  return text;
}
