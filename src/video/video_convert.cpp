// A decoded picture made the program's own: converted to 8-bit RGB(A) as
// ffmpeg's command line converts it for a PNG file, and turned as the clip
// asks; each conversion under way with a converter of its own.
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "video/video_internal.h"

using namespace video_detail;

namespace {

// Rows of the converted picture start on this boundary, as in the frames
// ffmpeg allocates for its own conversions.
constexpr size_t ROW_ALIGNMENT = 64;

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


}  // namespace

namespace video_detail {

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

}  // namespace video_detail

namespace {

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

}  // namespace

namespace video_detail {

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

}  // namespace video_detail
