// A video clip as a source of frames, read through FFmpeg's libraries. The
// command-line stage probes it once (opens it, finds its first video stream,
// decodes its first picture and reads the timestamps of all its packets, so
// that the length of the animation is known before any work); each pass of
// the run then decodes it again in order, on a thread of its own, and keeps
// a bounded number of finished frames for the workers that take them.
//
// Only local files are read: the name is given to libavformat as a `file:`
// URL with `file` the only protocol allowed, and formats that open other
// files or devices on their own (playlists, list files, streaming session
// descriptions) are refused before their header is read.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "picture/video_frame.h"
#include "stage/progress.h"

struct VideoProbe {
  std::string format;        // libavformat's name of the container
  std::string codec;         // of the video stream
  int32_t width = 0;         // of its first picture, as shown (turned)
  int32_t height = 0;
  bool has_audio = false;
  int64_t packets = 0;       // of the video stream, but those the container discards
  // The span the stream's pictures are shown, in its time base (num/den s).
  int64_t start = 0;
  int64_t end = 0;
  int32_t time_num = 1;
  int32_t time_den = 1;
  // A raw stream (H.264, HEVC ...) gives its pictures no timestamps: each
  // lasts this long, from its frame rate, one after the other from 0, as
  // ffmpeg shows them. 0 when the container times them.
  int64_t untimed_step = 0;
  double header_seconds = -1;   // the length the container states; < 0: none
  // How the pictures are meant to be shown, as ffmpeg's command line turns
  // them: 0, 90 (clockwise), 180 or 270 degrees; another angle is left as
  // it is and said in `turn_ignored`.
  int turn = 0;
  double turn_ignored = 0;
  std::string scan_problem;     // the packets ended in an error, not at the end of the file

  double seconds() const { return static_cast<double>(end - start) * time_num / time_den; }
};

// How the animation samples the video: a frame every `delay` units of
// 1/units_per_second s, `frames` of them.
struct VideoTiming {
  int32_t delay = 1;
  int32_t units_per_second = 70;
  int64_t frames = 1;
};

// The file opened and probed; false with *problem in libavformat's or
// libavcodec's words (which the caller puts after the file's name).
bool video_probe(const std::string& name, VideoProbe* probe, std::string* problem);

// The source's mean frame duration in the output's unit (1/70 s for FLI,
// milliseconds for FLC), rounded, at least 1; `fallback` when the video
// has no length (a single picture).
int32_t video_default_delay(const VideoProbe& probe, int32_t units_per_second, int32_t fallback);
// The frames that make the animation last as long as the video at that
// delay: its length over the delay, rounded, at least 1.
int64_t video_frame_count(const VideoProbe& probe, int32_t delay, int32_t units_per_second);

// One pass over the frames of the animation: the video decoded from its
// start on a thread that keeps at most `frames_ahead` frames not yet taken,
// and fewer where their pictures are large (each picture by its own size).
// Frame i is the picture the video shows at i * delay from its start. The
// pass lives as long as the object that started it: whoever makes the
// frames holds it, and hands it to those that take them.
class VideoPass {
 public:
  VideoPass();
  ~VideoPass();
  VideoPass(const VideoPass&) = delete;
  VideoPass& operator=(const VideoPass&) = delete;

  bool start(const std::string& name, const VideoProbe& probe, const VideoTiming& timing, int frames_ahead);
  // The size of frame `index`'s picture as it will be taken (turned), once
  // it is decoded, without taking it: 1 with the size; 0 when the video
  // cannot give it or the pass stops. Waits meanwhile, asking `progress`.
  int frame_size(int64_t index, int32_t* width, int32_t* height, const Progress& progress);
  // Frame `index` of the pass, by any thread, once each: 1 with the frame;
  // 0 when the video could not give it (*problem says why and when, to
  // follow "The video NAME ") or the pass stops (*problem empty). Waits
  // meanwhile, asking `progress`.
  int take_frame(int64_t index, std::shared_ptr<const VideoFrame>* frame, std::string* problem,
                 const Progress& progress);
  // The decoding thread stopped and everything of the pass freed.
  void stop();

  struct State;

 private:
  std::unique_ptr<State> pass_;
};

// "1:02.345": a time in the video, for messages.
std::string video_time_text(double seconds);
