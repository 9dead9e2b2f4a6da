/*
 * Turns a clip named on the command line into the timing and frame range of a run. The probe's
 * findings, the output's time unit and /S give a delay, the delay gives a frame count, and both
 * are stored in the caller's RunSettings. The steps build on each other, so the probe has to
 * succeed before a delay or count is worked out. Success prints a summary and returns an empty
 * string; a failed probe or too many frames returns the text of the refusal instead.
 */
#include "driver/video_input.h"

#include <cinttypes>
#include <algorithm>
#include <cstdio>
#include <string>

#include "stage/report.h"

namespace {

// These values also serve as the tag of the output format: later code compares units_per_second
// with them to choose wording and the header field.
constexpr int32_t FLI_UNITS_PER_SECOND = 70;
constexpr int32_t FLC_UNITS_PER_SECOND = 1000;
// Frames are numbered in signed 16-bit numbers and the FLI header counts
// them in 16 bits, as for a list.
constexpr int64_t MAX_VIDEO_FRAMES = INT16_MAX;
// Less missing than this at the end of a video is not worth a note: a
// container's stated length may count a last picture's time differently.
constexpr double MIN_MISSING_SECONDS = 0.25;

std::string delay_text(int32_t delay, int32_t units) {
  char text[48];
  if (units == FLI_UNITS_PER_SECOND) {
    std::snprintf(text, sizeof text, "%ld/70 s", static_cast<long>(delay));
  } else if (units == FLC_UNITS_PER_SECOND) {
    std::snprintf(text, sizeof text, "%ld ms", static_cast<long>(delay));
  } else {
    std::snprintf(text, sizeof text, "%ld/%ld s", static_cast<long>(delay), static_cast<long>(units));
  }
  return text;
}

// "1 frame", "50 frames".
std::string frames_text(int64_t count) {
  return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

// Slow rates get a third decimal: 14 gives "14.00", 0.5 gives "0.500".
std::string rate_text(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", rate >= 10 ? 2 : 3, rate);
  return text;
}

// Needs both probe and timing filled in, and a delay of at least 1, since it divides by it.
void print_video_lines(const RunSettings& settings) {
  const VideoProbe& probe = settings.video.probe;
  const VideoTiming& timing = settings.video.timing;
  const double seconds = probe.seconds();
  std::printf("Video %s: %s, %d x %d, ", settings.video_name.c_str(), probe.codec.c_str(),
              static_cast<int>(probe.width), static_cast<int>(probe.height));
  // A length of zero would make the rate a division by zero, so such a clip gets its frame count
  // alone.
  if (seconds > 0) {
    std::printf("%s frames a second (%s in %s)\n", rate_text(probe.packets / seconds).c_str(),
                frames_text(probe.packets).c_str(), video_time_text(seconds).c_str());
  } else {
    std::printf("%s, no length\n", frames_text(probe.packets).c_str());
  }
  if (probe.has_audio) std::printf("Its sound is ignored: an animation has none.\n");
  if (probe.turn != 0) std::printf("Its pictures are turned by %d degrees clockwise, as the file asks.\n", probe.turn);
  if (probe.turn_ignored != 0) {
    std::printf("Note: the file asks for its pictures turned by %.0f degrees; only quarter turns are made.\n",
                probe.turn_ignored);
  }
  // Pictures that end well before the length the file states: the file
  // was most likely cut short, and the animation ends where they do.
  const double frame_seconds = probe.packets > 0 ? seconds / probe.packets : 0;
  // The gap must exceed two frame times as well as the fixed minimum: at 25 frames a second 0.25 s
  // decides, at 2 a second it takes more than 1 s.
  if (probe.header_seconds > 0 && seconds > 0 &&
      probe.header_seconds - seconds > std::max(MIN_MISSING_SECONDS, 2 * frame_seconds)) {
    std::printf("Note: the file says it lasts %s, but its pictures end at %s; it may be cut short.\n",
                video_time_text(probe.header_seconds).c_str(), video_time_text(seconds).c_str());
  }
  const double rate = static_cast<double>(timing.units_per_second) / timing.delay;
  std::printf("Animation: %s of %s, %s frames a second\n", frames_text(timing.frames).c_str(),
              delay_text(timing.delay, timing.units_per_second).c_str(), rate_text(rate).c_str());
}

}  // namespace

// Digits and minus signs alone read as a frame count, so "120" is no clip while "120.mp4" is. The
// scan ends at a newline.
bool operand_names_video(const char* operand) {
  if (operand[0] == '@' || operand[0] == '\0') return false;
  for (const char* c = operand; *c && *c != '\n'; ++c)
    if (!((*c >= '0' && *c <= '9') || *c == '-')) return true;
  return false;
}

// Depends on flc_option being final, which is why the start settles the output format before it
// prepares the clip.
int32_t output_units_per_second(const RunSettings& settings) {
  return settings.flc_option ? FLC_UNITS_PER_SECOND : FLI_UNITS_PER_SECOND;
}

int32_t video_output_delay(const RunSettings& settings, int32_t units_per_second) {
  if (settings.speed_option) {
    // Rounds to the nearest unit, in 64 bits so the product cannot overflow: 40 ms at 70 units is
    // 3300 / 1000 = 3. A delay of 5 ms would round to 0 and is raised to 1.
    const int64_t delay = (static_cast<int64_t>(settings.frame_delay_ms) * units_per_second + 500) / 1000;
    return delay < 1 ? 1 : static_cast<int32_t>(delay);
  }
  // A single picture has no duration of its own: the pictures' default.
  const int32_t fallback = (DEFAULT_FLI_SPEED * units_per_second + FLI_UNITS_PER_SECOND / 2) / FLI_UNITS_PER_SECOND;
  // The fallback comes to 385 / 70 = 5 for FLI and 5035 / 70 = 71 for FLC, which matches
  // DEFAULT_FLC_DELAY_MS.
  return video_default_delay(settings.video.probe, units_per_second, fallback);
}

std::string prepare_video_input(RunSettings& settings) {
  VideoProbe& probe = settings.video.probe;
  std::string problem;
  if (!video_probe(settings.video_name, &probe, &problem)) {
    return "Sorry, ZORVEX can't read the video " + settings.video_name + ": " + problem + ".\n";
  }
  VideoTiming& timing = settings.video.timing;
  timing.units_per_second = output_units_per_second(settings);
  timing.delay = video_output_delay(settings, timing.units_per_second);
  timing.frames = video_frame_count(probe, timing.delay, timing.units_per_second);
  // Must come before the count is narrowed to 16 bits for end_frame below.
  if (timing.frames > MAX_VIDEO_FRAMES) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "The video %s lasts %s: at %s a frame that makes %" PRId64
                  " frames, and an animation holds at most %" PRId64 ".\nA longer delay (/S) makes fewer frames.\n",
                  settings.video_name.c_str(), video_time_text(probe.seconds()).c_str(),
                  delay_text(timing.delay, timing.units_per_second).c_str(), timing.frames, MAX_VIDEO_FRAMES);
    return text;
  }
  // The header's delay: 1/70 s for FLI; milliseconds for an output that
  // counts them.
  if (timing.units_per_second == FLI_UNITS_PER_SECOND) {
    settings.fli_speed = static_cast<int16_t>(std::min<int32_t>(timing.delay, INT16_MAX));
  } else {
    // Set even without /S, so the field then holds the delay taken from the clip.
    settings.frame_delay_ms = timing.delay;
  }
  settings.first_frame = 0;
  // One past the last frame, as for a list: 50 frames run from 0 to 49.
  settings.end_frame = static_cast<int16_t>(timing.frames);
  print_video_lines(settings);
  return "";
}
