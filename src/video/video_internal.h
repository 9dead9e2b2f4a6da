// What the files of a clip's reading share inside this folder: FFmpeg's
// messages (video_messages.cpp), the clip opened (video_open.cpp), a
// decoded picture converted and turned (video_convert.cpp); the probe and
// timing (video_probe.cpp) and the decoding pass (video_pass.cpp) are
// built on them.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "picture/video_frame.h"
#include "video/video_library.h"

// Products of timestamps, rates and counts, exact for any time base.
__extension__ typedef __int128 Wide;

namespace video_detail {

// The program's pictures have signed 16-bit sides.
constexpr int32_t MAX_VIDEO_SIDE = 32767;

// ---- FFmpeg's messages ------------------------------------------------------

// The library, set up once to log its errors for words_for.
const VideoLibrary* library(std::string* problem);
// The last error logged on this thread forgotten, before a call whose own
// errors are wanted.
void forget_log();
// The error logged on this thread since forget_log; empty when none.
const char* logged_error();
// libav's words for an error: its error code's text and what it logged.
std::string words_for(const VideoLibrary& av, int code);

// ---- the clip opened --------------------------------------------------------

// What a format context may open: the file the user named, under the name
// it was opened by, and nothing else. Demuxers open further files by names
// of their own (a Magic Lantern clip its .m00, .m01 ... beside it; an image
// sequence reads its picture again by name) through the context's
// `io_open`: refusing there every other name keeps every format that opens
// through it, known or new, to the one file, which no list of refused
// formats can do.
struct OnlyNamed {
  std::string url;
  int (*open_default)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
};

// A clip opened, its container and its video stream's decoder, closed with it.
struct Opened {
  const VideoLibrary* av = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  int stream = -1;
  OnlyNamed only_named;   // outlives `format`, which calls on it while it reads

  Opened() = default;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() {
    if (!av) return;
    if (decoder) av->free_context(&decoder);
    if (format) av->close_input(&format);
  }
};

// The file opened as the user named it and its first video stream found;
// false with *problem in libavformat's words.
bool open_container(const std::string& name, Opened* opened, std::string* problem);
// That stream's decoder opened, asked to fail on damage.
bool open_decoder(Opened* opened, std::string* problem);

// ---- a decoded picture converted and turned ---------------------------------

// A decoded picture that some frames of the animation show. The decoding
// thread only decodes; the first worker to take one of its frames converts
// it, on its own thread, and lets the decoder's picture go.
struct Shown {
  const VideoLibrary* av = nullptr;
  int turn = 0;
  int32_t width = 0;            // as taken: turned
  int32_t height = 0;
  int kept_frames = 0;          // the pass's: the frames of the animation kept that show it
  AVFrame* decoded = nullptr;   // until converted
  std::once_flag converting;
  VideoFrame made;
  std::string problem;          // the conversion failed

  ~Shown() {
    if (decoded) av->frame_free(&decoded);
  }
};

// The first taker's conversion of a shown picture, once; its problem set
// when it fails.
void convert_shown(Shown* shown);
// The turn the stream's display matrix asks for, in degrees clockwise, 0 to 359.
double stream_turn(const VideoLibrary& av, const AVStream* stream);
// 90, 180 or 270 when the turn is within a degree of one; 0 otherwise.
int whole_turn(double theta);

}  // namespace video_detail
