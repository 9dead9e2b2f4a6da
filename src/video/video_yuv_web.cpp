// A decoded picture's Y, U and V planes to 8-bit RGB, with the arithmetic
// of the native build's conversion: libswscale's unscaled YUV to RGB24 on
// x86-64 (its SSSE3 form), in 16-bit lanes:
//   Y' = ((Y << 3) - y_offset) * y_coeff >> 16
//   U' = (U << 3) - 1024, V' = (V << 3) - 1024
//   R = Y' + (V' * vr >> 16)
//   G = Y' + sat(U' * ug >> 16 + V' * vg >> 16)
//   B = Y' + (U' * ub >> 16)
// each sum saturated to 16 bits and then to 0..255; each chroma sample
// serves the pixels it covers (no interpolation). The coefficients come
// from the colour matrix and range as libswscale derives them, with its
// default brightness, contrast and saturation. The browser's own
// conversion is not used: Chromium takes a stream that names no matrix
// for BT.709, where ffmpeg (and so the native build) takes BT.601.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/named_files.h"
#include "video/video_clip_web.h"

namespace video_web {

namespace {

// {crv, cbu, cgu, cgv} of each colour matrix, by FFmpeg's AVColorSpace
// number, in 16.16 fixed point for limited-range sources.
constexpr int32_t YUV_TO_RGB[11][4] = {
    {117489, 138438, 13975, 34925},  // RGB: none; taken as BT.709, as libswscale does
    {117489, 138438, 13975, 34925},  // BT.709
    {104597, 132201, 25675, 53279},  // unspecified
    {104597, 132201, 25675, 53279},  // reserved
    {104448, 132798, 24759, 53109},  // FCC
    {104597, 132201, 25675, 53279},  // BT.470 BG (BT.601)
    {104597, 132201, 25675, 53279},  // SMPTE 170M (BT.601)
    {117579, 136230, 16907, 35559},  // SMPTE 240M
    {0, 0, 0, 0},                    // YCgCo: not used, as below
    {110013, 140363, 12277, 42626},  // BT.2020 non-constant
    {110013, 140363, 12277, 42626},  // BT.2020 constant
};
constexpr int BT601 = 5;

int16_t round_to_int16(int64_t value) {
  const int64_t r = (value + (1 << 15)) >> 16;
  if (r < -0x7FFF) return INT16_MIN;
  if (r > 0x7FFF) return 0x7FFF;
  return static_cast<int16_t>(r);
}

struct Coefficients {
  int16_t y_coeff, y_offset, vr, ub, vg, ug;
};

Coefficients coefficients_for(int colorspace, bool full_range) {
  // As the native build asks: a matrix the stream does not name, or one
  // libswscale has none for, is BT.601's.
  if (colorspace < 1 || colorspace > 10 || colorspace == 8) colorspace = BT601;
  const int32_t* table = YUV_TO_RGB[colorspace];
  int64_t crv = table[0], cbu = table[1], cgu = -table[2], cgv = -table[3];
  int64_t cy = 1 << 16, oy = 0;
  if (!full_range) {
    cy = (cy * 255) / 219;
    oy = 16 << 16;
  } else {
    crv = (crv * 224) / 255;
    cbu = (cbu * 224) / 255;
    cgu = (cgu * 224) / 255;
    cgv = (cgv * 224) / 255;
  }
  return {round_to_int16(cy * (1 << 13)), round_to_int16(oy * (1 << 3)), round_to_int16(crv * (1 << 13)),
          round_to_int16(cbu * (1 << 13)), round_to_int16(cgv * (1 << 13)), round_to_int16(cgu * (1 << 13))};
}

int16_t saturate16(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }
uint8_t saturate8(int32_t value) { return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 255)); }
int32_t high_product(int32_t a, int32_t b) { return (a * b) >> 16; }

}  // namespace

bool load_picture(const ClipPicture& picture, VideoFrame* into, std::string* problem) {
  const size_t width = static_cast<size_t>(picture.width), height = static_cast<size_t>(picture.height);
  const size_t chroma_width = (width + (1u << picture.chroma_x_shift) - 1) >> picture.chroma_x_shift;
  const size_t chroma_height = (height + (1u << picture.chroma_y_shift) - 1) >> picture.chroma_y_shift;
  const size_t luma = width * height, chroma = chroma_width * chroma_height;
  const size_t expected = luma + 2 * chroma + (picture.alpha ? luma : 0);
  std::vector<uint8_t> planes(expected + 1);
  std::FILE* stream = open_named_stream(picture.file, "rb");
  const size_t got = stream ? std::fread(planes.data(), 1, planes.size(), stream) : 0;
  if (stream) std::fclose(stream);
  if (got != expected) {
    *problem = "the page's decoded picture is incomplete";
    return false;
  }
  const uint8_t* y_plane = planes.data();
  const uint8_t* u_plane = y_plane + luma;
  const uint8_t* v_plane = u_plane + chroma;
  const uint8_t* a_plane = picture.alpha ? v_plane + chroma : nullptr;

  const Coefficients c = coefficients_for(picture.colorspace, picture.range == 2);
  const int pixel = picture.alpha ? 4 : 3;
  into->width = picture.width;
  into->height = picture.height;
  into->bytes_per_pixel = pixel;
  into->has_alpha = picture.alpha;
  into->pixels.resize(luma * pixel);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* y_row = y_plane + y * width;
    const uint8_t* u_row = u_plane + (y >> picture.chroma_y_shift) * chroma_width;
    const uint8_t* v_row = v_plane + (y >> picture.chroma_y_shift) * chroma_width;
    uint8_t* out = into->pixels.data() + y * width * pixel;
    for (size_t x = 0; x < width; ++x) {
      const int32_t luma_value = high_product(static_cast<int16_t>((y_row[x] << 3) - c.y_offset), c.y_coeff);
      const int32_t u = (u_row[x >> picture.chroma_x_shift] << 3) - 1024;
      const int32_t v = (v_row[x >> picture.chroma_x_shift] << 3) - 1024;
      const int16_t green = saturate16(high_product(u, c.ug) + high_product(v, c.vg));
      out[0] = saturate8(saturate16(luma_value + high_product(v, c.vr)));
      out[1] = saturate8(saturate16(luma_value + green));
      out[2] = saturate8(saturate16(luma_value + high_product(u, c.ub)));
      if (a_plane) out[3] = a_plane[y * width + x];
      out += pixel;
    }
  }
  return true;
}

}  // namespace video_web
