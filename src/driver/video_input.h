// The third form of the command line, `zorvex <video> <outfile>`: the clip
// probed before any work, the animation's delay and length worked out from
// it, and the frames of each pass taken from its decoding.
#pragma once
#include <cstdint>
#include <string>

#include "driver/run_settings.h"
#include "picture/picture_reader.h"
#include "stage/progress.h"

// The first operand names a video: neither "@<list>" nor number-like
// (digits with an optional '-', which stays a frame count, valid or not).
bool operand_names_video(const char* operand);

// What the output counts its delay in: 1/70 s for FLI, milliseconds for FLC.
int32_t output_units_per_second(const RunSettings& settings);
// The delay between frames in the output's unit: /S's milliseconds, or the
// source's frame duration, rounded, at least 1.
int32_t video_output_delay(const RunSettings& settings, int32_t units_per_second);

// Once the options are read: the clip probed, its delay and frame count
// set, the lines about its rates printed. An empty result goes on; any
// other is the refusal to print.
std::string prepare_video_input(RunSettings& settings);

// The picture of frame `frame`: the numbered or listed file `name`, or the
// video's frame taken from the pass's decoding.
int open_frame_source(const RunSettings& settings, int16_t frame, const std::string& name, PictureReader* reader,
                      const Progress& progress);

// What frame `frame` of the video takes while it is read and resampled, as
// picture_cost gives it for a picture file: its decoded pixels and grey
// preview in memory, its columns resampled across on disk. A clip's
// pictures may change size, so this waits until the frame's own picture is
// decoded (asking `progress`); nothing when the frame cannot be made (its
// taking says why) or the pass stops.
PictureCost video_frame_cost(const RunSettings& settings, int16_t frame, int16_t frame_width, int components,
                             int sample_bytes, const Progress& progress);

// The video decoded once for the pass while it lives (nothing for pictures).
class VideoPass {
 public:
  VideoPass(const RunSettings& settings, int workers);
  ~VideoPass();
  VideoPass(const VideoPass&) = delete;
  VideoPass& operator=(const VideoPass&) = delete;

 private:
  bool running_ = false;
};
