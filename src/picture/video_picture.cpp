/*
 * Serves a shared frame row by row: open sizes the line buffers, then each read_row overwrites
 * them with the next row, so callers must use the lines before reading again.
 */
#include "picture/video_picture.h"

void VideoPicture::open(std::shared_ptr<const VideoFrame> frame) {
  frame_ = std::move(frame);
  next_row_ = 0;
  const auto width = static_cast<size_t>(frame_->width);
  for (auto& line : components_) line.assign(width, 0);
  // read_row leaves this line alone for 3-byte pixels, so it stays opaque on every row.
  alpha_.assign(width, 255);
}

bool VideoPicture::read_row() {
  if (!frame_ || next_row_ >= frame_->height) return false;
  const int pixel = frame_->bytes_per_pixel;
  const uint8_t* source =
      frame_->pixels.data() + static_cast<size_t>(next_row_) * static_cast<size_t>(frame_->width) * pixel;
  uint8_t* red = components_[0].data();
  uint8_t* green = components_[1].data();
  uint8_t* blue = components_[2].data();
  for (int32_t x = 0; x < frame_->width; ++x, source += pixel) {
    // With shift_ at 2, 255 becomes 63; at 0 it stays 255.
    red[x] = static_cast<uint8_t>(source[0] >> shift_);
    green[x] = static_cast<uint8_t>(source[1] >> shift_);
    blue[x] = static_cast<uint8_t>(source[2] >> shift_);
  }
  if (pixel == 4) {
    // The colour loop ended one row further on, so step back before picking every fourth byte.
    source -= static_cast<size_t>(frame_->width) * pixel;
    for (int32_t x = 0; x < frame_->width; ++x) alpha_[x] = source[4 * x + 3];
  }
  ++next_row_;
  return true;
}

void VideoPicture::close() {
  // Gives up this object's share only; the line buffers keep their last row.
  frame_.reset();
  next_row_ = 0;
  shift_ = 2;   // the next frame's lines are 6-bit until asked otherwise, as every picture's
}
