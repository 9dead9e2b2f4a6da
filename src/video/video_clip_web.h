// A clip as the page hands it over: the browser has unpacked and decoded
// it before the run, and left in the run's memory a description of its
// video (container, codec, time base, the timestamps of its packets and
// of its decoded pictures) and each decoded picture as planes of Y, U, V
// (and alpha). The probe and the pass of the web build read them here,
// where the native build asks FFmpeg.
//
// The description, CLIP_DESCRIPTION, is text, one record a line, fields
// apart by single spaces, times in the stream's time base ("-": none):
//   zorvex-clip 1
//   name <the clip's file name>          the file the page decoded
//   refused <words>                      the page could not read it: why
//   format <container> | codec <name> | audio <0|1>
//   time <num> <den>                     the time base
//   seconds <s>                          the length the container states
//   matrix <9 integers>                  the display matrix (16.16, 2.30)
//   packet <pts> <duration> <discard>    every video packet, in file order
//   picture <pts> <width> <height> <layout> <colorspace> <range> <file>
//                                        every picture decoded, shown order
//   failed <seconds> <words>             decoding stopped there: why
// A picture's file holds its planes whole, one after the other, rows
// without padding: Y, then U and V at the layout's chroma size (i420:
// half each way, rounded up; i422: half across; i444: full), then alpha
// for i420a. colorspace and range are FFmpeg's numbers (AVColorSpace,
// AVColorRange) for what the stream itself says, 2 and 0 when it says
// nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "picture/video_frame.h"

namespace video_web {

constexpr const char* CLIP_DESCRIPTION = "/zorvex-clip/clip.txt";
constexpr int32_t MAX_VIDEO_SIDE = 32767;

struct ClipPacket {
  bool timed = false;
  int64_t time = 0;
  int64_t duration = 0;
  bool discard = false;
};

struct ClipPicture {
  bool timed = false;
  int64_t time = 0;
  int32_t width = 0;
  int32_t height = 0;
  int chroma_x_shift = 1;
  int chroma_y_shift = 1;
  bool alpha = false;
  int colorspace = 2;
  int range = 0;
  std::string file;
};

struct Clip {
  std::string name;
  std::string refused;
  std::string format;
  std::string codec;
  bool audio = false;
  int32_t time_num = 0;
  int32_t time_den = 0;
  double header_seconds = -1;
  bool has_matrix = false;
  int32_t matrix[9] = {};
  std::vector<ClipPacket> packets;
  std::vector<ClipPicture> pictures;
  bool failed = false;
  double failed_seconds = 0;
  std::string failure;
};

// The description read; false with *problem when there is none or it is
// damaged.
bool read_clip(Clip* clip, std::string* problem);

// A decoded picture's planes read from its file and converted to 8-bit
// RGB (RGBA with alpha) as the native build's libswscale converts them;
// false with *problem.
bool load_picture(const ClipPicture& picture, VideoFrame* into, std::string* problem);

// The turn a display matrix asks for, in whole degrees clockwise, 0 to 359,
// as ffmpeg's command line reads it.
double matrix_turn(const int32_t matrix[9]);
// The picture turned by 90, 180 or 270 degrees clockwise.
void turn_frame(VideoFrame* frame, int turn);

}  // namespace video_web
