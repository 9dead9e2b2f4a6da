#include "video/video_source.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/named_files.h"
#include "platform/names.h"
#include "platform/signals.h"
#include "video/video_library.h"

// Products of timestamps, rates and counts, exact for any time base.
__extension__ typedef __int128 Wide;

namespace {

// Containers whose reading opens other files, devices or network streams
// by names written inside them: a crafted file of these kinds could make the
// program read or fetch something the user never named. The image sequence
// reader stays, told to take the name as it is, never as a pattern. A
// VobSub index opens its .sub file in a format context of its own, which
// the context's refusal of other names (open_only_named) does not reach.
constexpr const char* REFUSED_FORMATS[] = {
    "concat", "hls", "applehttp", "dash", "imf", "sdp", "rtsp", "rtp", "sap", "webm_dash_manifest", "vobsub",
    "avisynth", "vapoursynth", "lavfi", "alsa", "fbdev", "jack", "kmsgrab", "libcdio", "libdc1394",
    "iec61883", "openal", "oss", "pulse", "video4linux2", "v4l2", "x11grab", "dshow", "gdigrab",
    "avfoundation", "android_camera", "decklink", "bktr",
};

// Decoded frames kept for the workers, at most, in bytes: beyond a few
// frames a worker no longer waits for the decoder, and a clip of large
// pictures must not take the memory the frames' own work needs.
constexpr size_t MAX_FRAMES_AHEAD_BYTES = size_t{256} << 20;
// How often a thread that waits for a frame asks whether to go on.
constexpr auto TAKE_POLL = std::chrono::milliseconds(2);
// Rows of the converted picture start on this boundary, as in the frames
// ffmpeg allocates for its own conversions.
constexpr size_t ROW_ALIGNMENT = 64;
// The program's pictures have signed 16-bit sides.
constexpr int32_t MAX_VIDEO_SIDE = 32767;
// A picture's duration where the stream gives no timestamps, in its time
// base, at most: a raw stream's time base is 1/1,200,000 s, so this is
// half an hour a picture, and the span of any count of pictures stays far
// inside 64 bits.
constexpr int64_t MAX_UNTIMED_STEP = INT32_MAX;

// ---- libav's own messages: the last error it logged, for ours -----------

// Kept for each thread: the words of a failure are those the failing call
// logged on the caller's own thread. A decoder's threads log their own
// damage at moments of their own, which would make the message of one run
// differ from the next.
// Plain bytes, not a std::string: a thread_local with a destructor crashes
// its thread at its end in Windows builds (MinGW GCC 12's emulated TLS).
constexpr std::size_t LOG_LINE_BYTES = 512;
thread_local char last_log_line[LOG_LINE_BYTES];

void keep_error_line(void* object, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  std::string problem;
  const VideoLibrary* av = video_library(&problem);
  if (!av) return;
  char line[LOG_LINE_BYTES];
  int print_prefix = 0;
  av->log_format_line(object, level, format, arguments, line, sizeof line, &print_prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::snprintf(last_log_line, sizeof last_log_line, "%s", text.c_str());
}

void forget_log() { last_log_line[0] = '\0'; }

// libav's words for an error: its error code's text and what it logged.
std::string words_for(const VideoLibrary& av, int code) {
  std::string words = video_error_text(av, code);
  const std::string logged = last_log_line;
  if (!logged.empty() && logged.find(words) == std::string::npos) words += ": " + logged;
  return words;
}

const VideoLibrary* library(std::string* problem) {
  static std::once_flag quiet_once;
  const VideoLibrary* av = video_library(problem);
  if (!av) return nullptr;
  std::call_once(quiet_once, [av] {
    av->log_set_level(AV_LOG_ERROR);
    av->log_set_callback(keep_error_line);
  });
  return av;
}

bool refused_format(const char* names) {
  // A demuxer's name may list several, "mov,mp4,m4a".
  std::string list = names ? names : "";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = std::min(list.find(',', start), list.size());
    std::string one = list.substr(start, comma - start);
    for (const char* refused : REFUSED_FORMATS)
      if (one == refused) return true;
    start = comma + 1;
  }
  return false;
}

// ---- the container and the decoder ---------------------------------------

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

int open_only_named(AVFormatContext* format, AVIOContext** io, const char* url, int flags, AVDictionary** options) {
  // Nested contexts that libavformat opens share `opaque` with ours.
  const auto* only = static_cast<const OnlyNamed*>(format->opaque);
  if (!only || !only->open_default || !url || only->url != url || (flags & AVIO_FLAG_WRITE) != 0)
    return AVERROR(EPERM);
  return only->open_default(format, io, url, flags, options);
}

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

bool open_container(const std::string& name, Opened* opened, std::string* problem) {
  const VideoLibrary* av = library(problem);
  if (!av) return false;
  opened->av = av;
  forget_log();
  const std::string path = resolve_name(name);
  const EntryStatus info = entry_status(path);
  if (info.kind == EntryKind::none) {
    *problem = info.problem;
    return false;
  }
  // It is read once to be measured and once for every pass.
  if (info.kind != EntryKind::regular) {
    *problem = "not a regular file (a video is read more than once)";
    return false;
  }
  if (info.size == 0) {
    *problem = "the file is empty";
    return false;
  }
  // "file:" first, so that no part of the name is taken for a protocol.
  const std::string url = "file:" + path;

  AVDictionary* options = nullptr;
  av->dict_set(&options, "protocol_whitelist", "file", 0);
  AVIOContext* io = nullptr;
  int status = av->avio_open(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
  av->dict_free(&options);
  if (status < 0) {
    *problem = words_for(*av, status);
    return false;
  }
  const AVInputFormat* format = nullptr;
  status = av->probe_input_buffer(io, &format, url.c_str(), nullptr, 0, 0);
  av->avio_close(&io);
  if (status < 0 || !format) {
    *problem = "not a video libavformat knows (" + words_for(*av, status < 0 ? status : AVERROR_INVALIDDATA) + ")";
    return false;
  }
  if (refused_format(format->name)) {
    *problem = std::string("its format, ") + format->name +
               ", opens other files or streams by itself, and such files are refused";
    return false;
  }

  opened->format = av->alloc_format_context();
  if (!opened->format) {
    *problem = "no memory to open it";
    return false;
  }
  opened->only_named.url = url;
  opened->only_named.open_default = opened->format->io_open;
  opened->format->opaque = &opened->only_named;
  opened->format->io_open = open_only_named;
  av->dict_set(&options, "protocol_whitelist", "file", 0);
  av->dict_set(&options, "format_whitelist", format->name, 0);
  av->dict_set(&options, "pattern_type", "none", 0);   // image sequences: the name itself, no pattern
  av->dict_set(&options, "enable_drefs", "0", 0);      // QuickTime: no data in other files
  // On failure the context is freed and `format` set to null.
  status = av->open_input(&opened->format, url.c_str(), format, &options);
  av->dict_free(&options);
  if (status < 0) {
    *problem = words_for(*av, status);
    return false;
  }
  status = av->find_stream_info(opened->format, nullptr);
  if (status < 0) {
    *problem = words_for(*av, status);
    return false;
  }
  for (unsigned i = 0; i < opened->format->nb_streams; ++i) {
    const AVStream* stream = opened->format->streams[i];
    // A cover picture of a sound file is no video.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      opened->stream = static_cast<int>(i);
      break;
    }
  }
  if (opened->stream < 0) {
    *problem = "it holds no video stream";
    return false;
  }
  return true;
}

// The decoder ffmpeg's command line would choose, except that VP8 and VP9
// with an alpha channel go to libvpx, the one decoder of theirs that reads
// the alpha.
const AVCodec* choose_decoder(const VideoLibrary& av, const AVStream* stream) {
  const AVCodecParameters* parameters = stream->codecpar;
  const AVDictionaryEntry* alpha = av.dict_get(stream->metadata, "alpha_mode", nullptr, 0);
  if (alpha && std::strcmp(alpha->value, "1") == 0) {
    const char* with_alpha = parameters->codec_id == AV_CODEC_ID_VP9   ? "libvpx-vp9"
                             : parameters->codec_id == AV_CODEC_ID_VP8 ? "libvpx"
                                                                        : nullptr;
    if (with_alpha) {
      if (const AVCodec* codec = av.find_decoder_by_name(with_alpha)) return codec;
    }
  }
  return av.find_decoder(parameters->codec_id);
}

// The decoders of FFmpeg 5.1 that, asked to fail on damage, fail after
// they have handed out a picture: the H.263 family's, of which only MPEG-4
// Part 2 decodes on frame threads. With frame threads that picture reaches
// the caller without its data, and an assertion inside libavcodec aborts
// the whole process. Such a decoder decodes on one thread (it has no slice
// threads); every other keeps its frame threads, which decode H.264 and
// the like several times faster.
bool fails_with_a_picture(AVCodecID codec) {
  return codec == AV_CODEC_ID_MPEG4;
}

bool open_decoder(Opened* opened, std::string* problem) {
  const VideoLibrary& av = *opened->av;
  const AVStream* stream = opened->format->streams[opened->stream];
  const AVCodec* codec = choose_decoder(av, stream);
  if (!codec) {
    const AVCodecDescriptor* descriptor = av.codec_descriptor_get(stream->codecpar->codec_id);
    *problem = std::string("libavcodec has no decoder for its video (") + (descriptor ? descriptor->name : "unknown") +
               ")";
    return false;
  }
  opened->decoder = av.alloc_context(codec);
  if (!opened->decoder) {
    *problem = "no memory for its decoder";
    return false;
  }
  int status = av.parameters_to_context(opened->decoder, stream->codecpar);
  if (status >= 0) {
    opened->decoder->pkt_timebase = stream->time_base;
    // A decoder that hides damage would make a damaged animation in
    // silence: it is asked to fail instead, and the run says where.
    opened->decoder->err_recognition |= AV_EF_EXPLODE;
    AVDictionary* options = nullptr;
    av.dict_set(&options, "threads", "auto", 0);
    if (fails_with_a_picture(stream->codecpar->codec_id)) av.dict_set(&options, "thread_type", "slice", 0);
    status = av.open(opened->decoder, codec, &options);
    av.dict_free(&options);
  }
  if (status < 0) {
    *problem = "its decoder does not start (" + words_for(av, status) + ")";
    return false;
  }
  return true;
}

// ---- a decoded picture to 8-bit RGB(A) ------------------------------------

// A thread's working buffers outlast the picture they served; a large
// picture's are given back, since what the pictures under way take is
// counted for them alone.
constexpr size_t KEPT_SCRATCH_BYTES = size_t{4} << 20;

void trim_scratch(std::vector<uint8_t>* scratch) {
  if (scratch->capacity() > KEPT_SCRATCH_BYTES) std::vector<uint8_t>().swap(*scratch);
}

// As ffmpeg's command line converts a picture it writes to a PNG file: the
// same output format (RGB, RGBA for alpha and palettes, 16 bits a component
// for deeper sources, whose high byte a PNG reader keeps), bicubic flags,
// and the colour matrix and range of the frame itself, in the way its scale
// filter gives them to libswscale.
class Converter {
 public:
  explicit Converter(const VideoLibrary& av) : av_(av) {}
  ~Converter() { av_.sws_free(context_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool convert(const AVFrame* frame, VideoFrame* into, std::string* problem);
  // The staging rows let go of when they are large, between pictures.
  void trim() { trim_scratch(&staging_); }

 private:
  const VideoLibrary& av_;
  SwsContext* context_ = nullptr;
  std::vector<uint8_t> staging_;   // the converted rows, aligned
};

bool palette_has_alpha(const AVFrame* frame) {
  const auto* palette = reinterpret_cast<const uint32_t*>(frame->data[1]);
  if (!palette) return false;
  for (int i = 0; i < 256; ++i)
    if ((palette[i] >> 24) != 0xFF) return true;
  return false;
}

bool Converter::convert(const AVFrame* frame, VideoFrame* into, std::string* problem) {
  const auto source = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* descriptor = av_.pix_fmt_desc_get(source);
  if (!descriptor || frame->width < 1 || frame->height < 1) {
    *problem = "a picture of an unknown pixel format";
    return false;
  }
  if (frame->width > MAX_VIDEO_SIDE || frame->height > MAX_VIDEO_SIDE) {
    *problem = "a picture wider or taller than 32,767 pixels";
    return false;
  }
  const bool palette = (descriptor->flags & AV_PIX_FMT_FLAG_PAL) != 0;
  const bool alpha = (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 || palette;
  const bool deep = !palette && descriptor->comp[0].depth > 8;
  const AVPixelFormat target = alpha ? (deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA)
                                     : (deep ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24);
  context_ = av_.sws_cached_context(context_, frame->width, frame->height, source, frame->width, frame->height,
                                    target, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!context_) {
    *problem = std::string("libswscale cannot convert its pixel format (") + descriptor->name + ")";
    return false;
  }
  int *inverse = nullptr, *table = nullptr, source_full = 0, target_full = 0, brightness = 0, contrast = 0,
      saturation = 0;
  av_.sws_get_colorspace(context_, &inverse, &source_full, &table, &target_full, &brightness, &contrast,
                         &saturation);
  int colorspace = frame->colorspace;
  if (colorspace < 1 || colorspace > 10 || colorspace == 8) colorspace = AVCOL_SPC_BT470BG;
  const int* matrix = av_.sws_coefficients(colorspace);
  if (frame->color_range != AVCOL_RANGE_UNSPECIFIED) source_full = frame->color_range == AVCOL_RANGE_JPEG;
  av_.sws_set_colorspace(context_, matrix, source_full, matrix, target_full, brightness, contrast, saturation);

  const int pixel = alpha ? 4 : 3;
  into->width = frame->width;
  into->height = frame->height;
  into->bytes_per_pixel = pixel;
  into->has_alpha = alpha && (!palette || palette_has_alpha(frame));
  const size_t row = static_cast<size_t>(frame->width) * pixel;
  const size_t height = static_cast<size_t>(frame->height);
  into->pixels.resize(row * height);
  // libswscale's fast converters take rows that start on aligned addresses
  // (as a frame ffmpeg allocates has them) and fall back to others, which
  // round otherwise, for an odd line length: the rows are made aligned, then
  // packed.
  const size_t sample_bytes = deep ? 2 : 1;
  const size_t stride = (row * sample_bytes + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT;
  staging_.resize(stride * height + 2 * ROW_ALIGNMENT);
  const auto base = reinterpret_cast<uintptr_t>(staging_.data());
  uint8_t* out = staging_.data() + (ROW_ALIGNMENT - base % ROW_ALIGNMENT) % ROW_ALIGNMENT;
  uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  if (av_.sws_scale_lines(context_, frame->data, frame->linesize, 0, frame->height, planes, strides) !=
      frame->height) {
    *problem = "libswscale did not convert a picture";
    return false;
  }
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* line = out + y * stride;
    uint8_t* packed = into->pixels.data() + y * row;
    if (!deep) {
      std::memcpy(packed, line, row);
      continue;
    }
    // The high byte of each native 16-bit component.
    for (size_t i = 0; i < row; ++i) {
      uint16_t sample;
      std::memcpy(&sample, line + 2 * i, 2);
      packed[i] = static_cast<uint8_t>(sample >> 8);
    }
  }
  return true;
}

int64_t frame_timestamp(const AVFrame* frame) {
  return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

bool frame_damaged(const AVFrame* frame) {
  return (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0;
}

// The turn a stream's display matrix asks for, in whole degrees clockwise
// from 0 to 359, as ffmpeg's command line reads it.
double stream_turn(const VideoLibrary& av, const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av.stream_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  int32_t values[9];
  std::memcpy(values, matrix, sizeof values);
  double theta = -std::round(av.display_rotation_get(values));
  if (std::isnan(theta)) return 0;
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  return theta;
}

int whole_turn(double theta) {
  for (int turn : {90, 180, 270})
    if (std::fabs(theta - turn) < 1.0) return turn;
  return 0;
}

// The picture turned as it is meant to be shown (ffmpeg's transpose=clock,
// hflip and vflip, transpose=cclock for 90, 180, 270 degrees).
void turn_picture(VideoFrame* frame, int turn, std::vector<uint8_t>* scratch) {
  if (turn == 0) return;
  const int pixel = frame->bytes_per_pixel;
  const int32_t width = frame->width, height = frame->height;
  scratch->resize(frame->pixels.size());
  const uint8_t* in = frame->pixels.data();
  uint8_t* out = scratch->data();
  const int32_t out_width = turn == 180 ? width : height;
  const int32_t out_height = turn == 180 ? height : width;
  for (int32_t y = 0; y < out_height; ++y) {
    for (int32_t x = 0; x < out_width; ++x) {
      int32_t sx, sy;
      if (turn == 90) {
        sx = y;
        sy = height - 1 - x;
      } else if (turn == 180) {
        sx = width - 1 - x;
        sy = height - 1 - y;
      } else {
        sx = width - 1 - y;
        sy = x;
      }
      std::memcpy(out + (static_cast<size_t>(y) * out_width + x) * pixel,
                  in + (static_cast<size_t>(sy) * width + sx) * pixel, pixel);
    }
  }
  frame->pixels.swap(*scratch);
  frame->width = out_width;
  frame->height = out_height;
}

// ---- the pass's decoding thread and the frames it keeps --------------------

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

// Each conversion under way has a context of its own, taken from those
// that are free and given back after (not one a thread: a thread_local
// with a destructor crashes its thread at its end in Windows builds, with
// MinGW GCC 12's emulated TLS). As many are made as conversions ever ran
// at once.
struct Conversion {
  std::unique_ptr<Converter> converter;
  std::vector<uint8_t> turning;
};
std::mutex free_conversions_lock;
std::vector<std::unique_ptr<Conversion>> free_conversions;

std::unique_ptr<Conversion> take_conversion(const VideoLibrary& av) {
  {
    std::lock_guard<std::mutex> hold(free_conversions_lock);
    if (!free_conversions.empty()) {
      std::unique_ptr<Conversion> taken = std::move(free_conversions.back());
      free_conversions.pop_back();
      return taken;
    }
  }
  auto made = std::make_unique<Conversion>();
  made->converter = std::make_unique<Converter>(av);
  return made;
}

void give_conversion(std::unique_ptr<Conversion> conversion) {
  std::lock_guard<std::mutex> hold(free_conversions_lock);
  free_conversions.push_back(std::move(conversion));
}

void convert_shown(Shown* shown) {
  std::call_once(shown->converting, [shown] {
    std::unique_ptr<Conversion> own = take_conversion(*shown->av);
    if (!own->converter->convert(shown->decoded, &shown->made, &shown->problem)) {
      if (shown->problem.empty()) shown->problem = "a picture that does not convert";
    } else {
      turn_picture(&shown->made, shown->turn, &own->turning);
    }
    own->converter->trim();
    trim_scratch(&own->turning);
    give_conversion(std::move(own));
    shown->av->frame_free(&shown->decoded);
  });
}

struct Pass {
  std::string name;
  VideoProbe probe;
  VideoTiming timing;
  size_t ahead = 2;

  std::mutex lock;
  std::condition_variable changed;
  std::map<int64_t, std::shared_ptr<Shown>> kept;   // frames made, not yet taken
  size_t kept_bytes = 0;       // of the pictures those frames show, each once
  int64_t failed_from = -1;    // frames from here on cannot be made
  std::string failure;
  bool stop = false;
  std::thread thread;
};

std::unique_ptr<Pass> pass;

double seconds_of(const Pass& p, int64_t timestamp) {
  return static_cast<double>(timestamp - p.probe.start) * p.probe.time_num / p.probe.time_den;
}

// Frame i of the animation is on the screen from i * delay for one delay;
// it shows the picture the video shows halfway through that time: the last
// one whose timestamp is not after it. Taken at the start of the frame's
// time instead, the choice would hang on how a container rounds its
// timestamps (a 14 fps WebM has its pictures at 0, 71, 143 ms; an APNG of
// 14 fps stores a delay of 7143/100000 s that runs ahead by a little every
// picture). True when the picture at `timestamp` is not yet shown halfway
// through frame `index`, in whole numbers.
bool tick_before(const Pass& p, int64_t index, int64_t timestamp) {
  const Wide middle = static_cast<Wide>(2 * index + 1) * p.timing.delay * p.probe.time_den;
  const Wide shown = static_cast<Wide>(timestamp - p.probe.start) * 2 * p.timing.units_per_second *
                     p.probe.time_num;
  return middle < shown;
}

class Decoding {
 public:
  Decoding(Pass* p, Opened* opened) : p_(p), opened_(opened) {}
  ~Decoding() {
    const VideoLibrary& av = *opened_->av;
    av.frame_free(&pending_);
    av.frame_free(&incoming_);
    av.packet_free(&packet_);
  }
  Decoding(const Decoding&) = delete;
  Decoding& operator=(const Decoding&) = delete;

  void run();

 private:
  bool allocate();
  bool take_frames();
  bool accept(AVFrame* frame);
  bool emit_pending_until(int64_t timestamp, bool to_the_end);
  bool keep(int64_t index);
  void fail(double seconds, const std::string& what);
  bool stopped() {
    std::lock_guard<std::mutex> hold(p_->lock);
    return p_->stop;
  }

  Pass* p_;
  Opened* opened_;
  AVPacket* packet_ = nullptr;
  AVFrame* incoming_ = nullptr;
  AVFrame* pending_ = nullptr;   // the picture shown last, not yet replaced
  bool have_pending_ = false;
  int64_t pending_time_ = 0;
  std::shared_ptr<Shown> pending_shown_;   // handed on, once a frame of the animation shows it
  int64_t next_ = 0;               // the next frame of the animation to make
  double last_seconds_ = 0;        // of the last picture decoded, for messages
};

bool Decoding::allocate() {
  const VideoLibrary& av = *opened_->av;
  packet_ = av.packet_alloc();
  incoming_ = av.frame_alloc();
  pending_ = av.frame_alloc();
  if (packet_ && incoming_ && pending_) return true;
  fail(0, "no memory for decoding");
  return false;
}

void Decoding::fail(double seconds, const std::string& what) {
  std::lock_guard<std::mutex> hold(p_->lock);
  if (p_->failed_from >= 0) return;
  p_->failed_from = next_;
  p_->failure = "cannot be decoded at " + video_time_text(seconds) + ": " + what;
  p_->changed.notify_all();
}

// What a picture kept for the workers takes, by its own size: a clip's
// pictures may change size on the way.
size_t kept_picture_bytes(const Shown& shown) {
  return static_cast<size_t>(shown.width) * static_cast<size_t>(shown.height) * 4;
}

// Room for one more frame that shows `shown`: fewer frames kept than the
// pass asks for, and the pictures they show, each counted once, within
// MAX_FRAMES_AHEAD_BYTES; two frames are kept whatever their size.
bool room_for(const Pass& p, const Shown& shown) {
  if (p.kept.size() >= p.ahead) return false;
  if (shown.kept_frames > 0 || p.kept.size() < 2) return true;
  return p.kept_bytes + kept_picture_bytes(shown) <= MAX_FRAMES_AHEAD_BYTES;
}

bool Decoding::keep(int64_t index) {
  std::unique_lock<std::mutex> hold(p_->lock);
  Shown& shown = *pending_shown_;
  p_->changed.wait(hold, [&] { return p_->stop || room_for(*p_, shown); });
  if (p_->stop) return false;
  if (shown.kept_frames++ == 0) p_->kept_bytes += kept_picture_bytes(shown);
  p_->kept.emplace(index, pending_shown_);
  p_->changed.notify_all();
  return true;
}

// The pending picture made frame of every tick before `timestamp` (or of
// all the animation's frames left); false when the pass is over.
bool Decoding::emit_pending_until(int64_t timestamp, bool to_the_end) {
  while (next_ < p_->timing.frames && (to_the_end || tick_before(*p_, next_, timestamp))) {
    if (!pending_shown_) {
      auto shown = std::make_shared<Shown>();
      shown->av = opened_->av;
      shown->turn = p_->probe.turn;
      shown->made.seconds = seconds_of(*p_, pending_time_);
      const bool across = shown->turn == 90 || shown->turn == 270;
      shown->width = across ? pending_->height : pending_->width;
      shown->height = across ? pending_->width : pending_->height;
      shown->decoded = opened_->av->frame_alloc();
      if (!shown->decoded || opened_->av->frame_ref(shown->decoded, pending_) < 0) {
        fail(shown->made.seconds, "no memory for a decoded picture");
        return false;
      }
      pending_shown_ = std::move(shown);
    }
    if (!keep(next_)) return false;
    ++next_;
  }
  return next_ < p_->timing.frames;
}

// A decoded picture: it replaces the one shown before from its timestamp on.
bool Decoding::accept(AVFrame* frame) {
  const VideoLibrary& av = *opened_->av;
  int64_t timestamp = frame_timestamp(frame);
  if (timestamp == AV_NOPTS_VALUE) {
    const int64_t step = p_->probe.untimed_step > 0 ? p_->probe.untimed_step : 1;
    timestamp = have_pending_ ? pending_time_ + step : p_->probe.start;
  }
  last_seconds_ = seconds_of(*p_, timestamp);
  if (frame_damaged(frame)) {
    fail(last_seconds_, "the decoder found a damaged picture");
    return false;
  }
  // A picture whose time is not after the last one's replaces it: that one
  // is never shown.
  if (have_pending_ && timestamp > pending_time_ && !emit_pending_until(timestamp, false)) return false;
  av.frame_unref(pending_);
  av.frame_move_ref(pending_, frame);
  pending_shown_.reset();
  pending_time_ = timestamp;
  have_pending_ = true;
  return true;
}

// Every picture the decoder has ready; false when the pass is over or failed.
bool Decoding::take_frames() {
  const VideoLibrary& av = *opened_->av;
  for (;;) {
    const int status = av.receive_frame(opened_->decoder, incoming_);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
    if (status < 0) {
      fail(last_seconds_, words_for(av, status));
      return false;
    }
    // Some decoders (GIF's) say on this thread that a picture is damaged
    // and hand it out all the same, partly decoded.
    if (last_log_line[0] != '\0') {
      const int64_t timestamp = frame_timestamp(incoming_);
      fail(timestamp != AV_NOPTS_VALUE ? seconds_of(*p_, timestamp) : last_seconds_,
           std::string("the decoder found a damaged picture (") + last_log_line + ")");
      av.frame_unref(incoming_);
      return false;
    }
    const bool going_on = accept(incoming_);
    av.frame_unref(incoming_);
    if (!going_on) return false;
  }
}

void Decoding::run() {
  if (!allocate()) return;
  const VideoLibrary& av = *opened_->av;
  for (;;) {
    if (stopped()) return;
    forget_log();
    const int status = av.read_frame(opened_->format, packet_);
    if (status == AVERROR_EOF && last_log_line[0] == '\0') break;
    if (status < 0) {
      fail(last_seconds_, "the file ends in damage (" + words_for(av, status) + ")");
      return;
    }
    // A demuxer that meets damage may say so and then end as if the file
    // ended there (GIF's at a block it does not know): the rest of the
    // clip would be lost in silence.
    if (last_log_line[0] != '\0') {
      fail(last_seconds_, std::string("its data is damaged (") + last_log_line + ")");
      av.packet_unref(packet_);
      return;
    }
    if (packet_->stream_index != opened_->stream) {
      av.packet_unref(packet_);
      continue;
    }
    const double at = packet_->pts != AV_NOPTS_VALUE ? seconds_of(*p_, packet_->pts) : last_seconds_;
    const int sent = av.send_packet(opened_->decoder, packet_);
    av.packet_unref(packet_);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      fail(at, words_for(av, sent));
      return;
    }
    if (!take_frames()) return;
  }
  // The pictures the decoder still holds, then the last one to the end.
  const int flushed = av.send_packet(opened_->decoder, nullptr);
  if (flushed < 0 && flushed != AVERROR_EOF) {
    fail(last_seconds_, words_for(av, flushed));
    return;
  }
  if (!take_frames()) return;
  if (!have_pending_) {
    fail(0, "no picture of it decodes");
    return;
  }
  emit_pending_until(0, true);
}

void decode_pass(Pass* p) {
  Opened opened;
  std::string problem;
  if (!open_container(p->name, &opened, &problem) || !open_decoder(&opened, &problem)) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->failed_from = 0;
    p->failure = "no longer opens: " + problem;
    p->changed.notify_all();
    return;
  }
  Decoding decoding(p, &opened);
  decoding.run();
}

// Waits until frame `index` is kept, or cannot be made, or the pass stops
// (false then, or when `progress` says stop), holding the pass's lock when
// it returns.
bool wait_for_frame(std::unique_lock<std::mutex>& hold, int64_t index, const Progress& progress) {
  for (;;) {
    const bool ready = pass->changed.wait_for(hold, TAKE_POLL, [&] {
      return pass->stop || pass->kept.count(index) != 0 || (pass->failed_from >= 0 && index >= pass->failed_from);
    });
    if (pass->stop) return false;
    if (ready) return true;
    hold.unlock();
    const bool stopped = progress.stopped();
    hold.lock();
    if (stopped) return false;
  }
}

// ---- the probe --------------------------------------------------------------

// The first picture decoded, to know the video decodes at all and its size.
bool decode_first(Opened* opened, const AVPacket* packet, AVFrame* frame, bool* got, std::string* problem) {
  const VideoLibrary& av = *opened->av;
  const int sent = av.send_packet(opened->decoder, packet);
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
    *problem = "its first picture does not decode (" + words_for(av, sent) + ")";
    return false;
  }
  const int status = av.receive_frame(opened->decoder, frame);
  if (status >= 0) {
    *got = true;
    return true;
  }
  if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
  *problem = "its first picture does not decode (" + words_for(av, status) + ")";
  return false;
}

// A picture's duration in the stream's time base from its frame rate (the
// mean one, else the one libavformat guesses), rounded; 0 when it has none.
int64_t frame_rate_step(const AVStream& stream) {
  const AVRational rate = stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate
                                                                                         : stream.r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0 || stream.time_base.num <= 0 || stream.time_base.den <= 0) return 0;
  const Wide numerator = static_cast<Wide>(stream.time_base.den) * rate.den;
  const Wide denominator = static_cast<Wide>(stream.time_base.num) * rate.num;
  const Wide step = (2 * numerator + denominator) / (2 * denominator);
  return step > 0 && step <= MAX_UNTIMED_STEP ? static_cast<int64_t>(step) : 0;
}

}  // namespace

bool video_probe(const std::string& name, VideoProbe* probe, std::string* problem) {
  Opened opened;
  if (!open_container(name, &opened, problem) || !open_decoder(&opened, problem)) return false;
  const VideoLibrary& av = *opened.av;
  const AVFormatContext* format = opened.format;
  const AVStream* stream = format->streams[opened.stream];
  probe->format = format->iformat->name;
  probe->format = probe->format.substr(0, probe->format.find(','));
  const AVCodecDescriptor* descriptor = av.codec_descriptor_get(stream->codecpar->codec_id);
  probe->codec = descriptor ? descriptor->name : "unknown";
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) probe->has_audio = true;
  probe->time_num = stream->time_base.num;
  probe->time_den = stream->time_base.den;
  if (probe->time_num <= 0 || probe->time_den <= 0) {
    *problem = "its video has no time base";
    return false;
  }
  // The length the file states for its video, else for all its streams
  // (a sound track may run on a little); a guess from the bit rate is none.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    probe->header_seconds = static_cast<double>(stream->duration) * probe->time_num / probe->time_den;
  } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0 &&
             format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    probe->header_seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
  }

  AVPacket* packet = av.packet_alloc();
  AVFrame* frame = av.frame_alloc();
  bool ok = packet && frame;
  if (!ok) *problem = "no memory to read it";
  bool got_first = false;
  int64_t first = INT64_MAX, last = INT64_MIN, last_end = INT64_MIN, last_duration = 0, untimed_step = 0;
  while (ok) {
    // A long clip takes a while to measure; a signal ends the run meanwhile.
    if (signal_received()) {
      *problem = "stopped by a signal";
      ok = false;
      break;
    }
    forget_log();
    const int status = av.read_frame(opened.format, packet);
    if (status < 0) {
      if (status != AVERROR_EOF) probe->scan_problem = words_for(av, status);
      break;
    }
    // A picture the container discards (before the start of an edit list,
    // there only for the pictures after it to decode) is decoded but never
    // shown: the decoder drops it, and it is neither counted nor timed.
    if (packet->stream_index == opened.stream && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
      ++probe->packets;
      const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (time == AV_NOPTS_VALUE && untimed_step == 0 && packet->duration > 0 && packet->duration <= MAX_UNTIMED_STEP)
        untimed_step = packet->duration;
      if (time != AV_NOPTS_VALUE) {
        first = std::min(first, time);
        if (time >= last) {
          last = time;
          last_duration = packet->duration;
        }
        if (packet->duration > 0) last_end = std::max(last_end, time + packet->duration);
      }
    }
    if (packet->stream_index == opened.stream && !got_first) {
      ok = decode_first(&opened, packet, frame, &got_first, problem);
    }
    av.packet_unref(packet);
  }
  if (ok && !got_first) ok = decode_first(&opened, nullptr, frame, &got_first, problem);
  if (ok && !got_first) {
    *problem = "no picture of it decodes";
    ok = false;
  }
  if (ok) {
    const double theta = stream_turn(av, stream);
    probe->turn = whole_turn(theta);
    if (probe->turn == 0 && std::fabs(theta) > 1.0) probe->turn_ignored = theta;
    const bool across = probe->turn == 90 || probe->turn == 270;
    probe->width = across ? frame->height : frame->width;
    probe->height = across ? frame->width : frame->height;
    if (probe->width < 1 || probe->height < 1 || probe->width > MAX_VIDEO_SIDE || probe->height > MAX_VIDEO_SIDE) {
      *problem = "its pictures are " + std::to_string(probe->width) + " x " + std::to_string(probe->height) +
                 " pixels; up to 32,767 on each side are read";
      ok = false;
    }
  }
  if (ok && first == INT64_MAX) {
    // No picture has a timestamp: they follow one another at the stream's
    // rate, as ffmpeg's command line times them.
    if (untimed_step == 0) untimed_step = frame_rate_step(*stream);
    probe->untimed_step = untimed_step;
    first = 0;
    const Wide span = static_cast<Wide>(std::max<int64_t>(probe->packets - 1, 0)) * untimed_step;
    last = static_cast<int64_t>(std::min<Wide>(span, INT64_MAX / 4));
    last_duration = untimed_step;
  }
  if (ok) {
    // The last picture lasts its own duration, or the mean spacing of those
    // before it.
    if (last_duration <= 0 && probe->packets > 1 && last > first)
      last_duration = (last - first) / (probe->packets - 1);
    probe->start = first;
    probe->end = std::max(last + std::max<int64_t>(last_duration, 0), last_end);
    // An FLI or FLC animation ends with its ring frame, which leads from the
    // last picture back to the first and is no picture of its own: read
    // again, it would show the first picture twice at every loop.
    if (probe->format == "flic" && probe->packets > 1 && last > first) {
      --probe->packets;
      probe->end = last;
    }
  }
  av.frame_free(&frame);
  av.packet_free(&packet);
  return ok;
}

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

bool video_pass_start(const std::string& name, const VideoProbe& probe, const VideoTiming& timing,
                      int frames_ahead) {
  video_pass_stop();
  pass = std::make_unique<Pass>();
  pass->name = name;
  pass->probe = probe;
  pass->timing = timing;
  pass->ahead = static_cast<size_t>(std::max(frames_ahead, 2));
  pass->thread = std::thread(decode_pass, pass.get());
  return true;
}

int video_frame_size(int64_t index, int32_t* width, int32_t* height, const Progress& progress) {
  if (!pass) return 0;
  std::unique_lock<std::mutex> hold(pass->lock);
  if (!wait_for_frame(hold, index, progress)) return 0;
  const auto found = pass->kept.find(index);
  if (found == pass->kept.end()) return 0;
  *width = found->second->width;
  *height = found->second->height;
  return 1;
}

int video_take_frame(int64_t index, std::shared_ptr<const VideoFrame>* frame, std::string* problem,
                     const Progress& progress) {
  problem->clear();
  if (!pass) return 0;
  std::unique_lock<std::mutex> hold(pass->lock);
  if (!wait_for_frame(hold, index, progress)) return 0;
  const auto found = pass->kept.find(index);
  if (found == pass->kept.end()) {
    *problem = pass->failure;
    return 0;
  }
  std::shared_ptr<Shown> shown = std::move(found->second);
  pass->kept.erase(found);
  if (--shown->kept_frames == 0) pass->kept_bytes -= kept_picture_bytes(*shown);
  pass->changed.notify_all();
  hold.unlock();
  convert_shown(shown.get());
  if (!shown->problem.empty()) {
    *problem = "cannot be decoded at " + video_time_text(shown->made.seconds) + ": " + shown->problem;
    return 0;
  }
  *frame = std::shared_ptr<const VideoFrame>(shown, &shown->made);
  return 1;
}

void video_pass_stop() {
  if (!pass) return;
  {
    std::lock_guard<std::mutex> hold(pass->lock);
    pass->stop = true;
    pass->changed.notify_all();
  }
  if (pass->thread.joinable()) pass->thread.join();
  pass.reset();
}

std::string video_time_text(double seconds) {
  if (seconds < 0) seconds = 0;
  const long thousandths = static_cast<long>(seconds * 1000 + 0.5);
  char text[48];
  std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", thousandths / 60000, thousandths / 1000 % 60,
                thousandths % 1000);
  return text;
}
