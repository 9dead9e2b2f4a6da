// A video's decoded frame as a picture source: its rows are in memory, top
// row first, so every line the resampling asks for is there, and rewinding
// is going back to the first row.
#include "picture/picture_source.h"
#include "picture/video_picture.h"

namespace {

class VideoFrameSource final : public PictureSource {
 public:
  int open_from(std::shared_ptr<const VideoFrame> frame) {
    video_.open(std::move(frame));
    return 1;
  }

  int16_t width() const override { return static_cast<int16_t>(video_.width()); }
  int16_t height() const override { return static_cast<int16_t>(video_.height()); }
  bool bottom_up() const override { return false; }
  int16_t preview_x() const override { return 0; }
  int16_t preview_y() const override { return 0; }
  int rewind() override {
    video_.rewind();
    return 1;
  }
  int read_line() override { return video_.read_row() ? 1 : 0; }
  const uint8_t* component_line(int component) const override { return video_.component_line(component); }
  void set_component_bits(int bits) override { video_.keep_eight_bits(bits == 8); }
  bool has_alpha() const override { return video_.has_alpha(); }
  const uint8_t* alpha_line() override { return video_.alpha_line(); }

 private:
  VideoPicture video_;
};

}  // namespace

std::unique_ptr<PictureSource> open_video_frame_source(std::shared_ptr<const VideoFrame> frame) {
  return open_source<VideoFrameSource>(std::move(frame));
}

PictureMeasure measure_video_frame(int32_t width, int32_t height) {
  const auto wide = static_cast<uint64_t>(width);
  const auto high = static_cast<uint64_t>(height);
  // The frame is held whole, in RGBA.
  return {wide, high, wide * high * 4};
}
