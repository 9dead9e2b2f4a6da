// A decoded video frame served as a picture: its rows from the top, each
// split into three 6-bit component lines (value >> 2, as for an 8-bit PNG
// picture) and an 8-bit alpha line, so that a frame goes through the same
// resampling as the same pixels in a PNG file.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/video_frame.h"

class VideoPicture {
 public:
  void open(std::shared_ptr<const VideoFrame> frame);
  void rewind() { next_row_ = 0; }
  // Whether the component lines keep all 8 bits (0..255) instead of the
  // 6 of every other picture, as a PNG picture's can.
  void keep_eight_bits(bool keep) { shift_ = keep ? 0 : 2; }
  bool read_row();   // false past the last row
  void close();

  bool is_open() const { return frame_ != nullptr; }
  int32_t width() const { return frame_ ? frame_->width : 0; }
  int32_t height() const { return frame_ ? frame_->height : 0; }
  bool has_alpha() const { return frame_ && frame_->has_alpha; }
  double seconds() const { return frame_ ? frame_->seconds : 0; }
  const uint8_t* component_line(int component) const { return components_[component].data(); }
  const uint8_t* alpha_line() const { return alpha_.data(); }

 private:
  std::shared_ptr<const VideoFrame> frame_;
  int32_t next_row_ = 0;
  int shift_ = 2;
  std::array<std::vector<uint8_t>, 3> components_;
  std::vector<uint8_t> alpha_;
};
