// One decoded picture of a video, in 8-bit RGB or RGBA rows from the top,
// as libswscale converted it; what the video frame source serves.
#pragma once
#include <cstdint>
#include <vector>

struct VideoFrame {
  int32_t width = 0;
  int32_t height = 0;
  int bytes_per_pixel = 3;   // 3: RGB; 4: RGBA
  bool has_alpha = false;    // some pixel may be less than opaque
  double seconds = 0;        // when the video shows it, from its start
  std::vector<uint8_t> pixels;   // width * bytes_per_pixel a row, no padding
};
