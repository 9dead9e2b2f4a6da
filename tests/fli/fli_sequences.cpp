/*
 * Makes repeatable 320 x 200 test pictures and palettes and drives the writer over a sequence of
 * them. The picture makers draw from the caller's random engine, so a seed gives the same pictures
 * again only when the calls come in the same order. Each later frame goes to the writer together
 * with the one before it, and the closing step pairs the last frame with the first.
 */
#include "fli_sequences.h"

#include <algorithm>
#include <memory>

#include "fli/fli_writer.h"
#include "fli/pixel_encoders.h"
#include "platform/staging.h"

namespace fli_test {

Bytes ramp_palette(int seed) {
  Bytes p(768);
  for (int i = 0; i < 256; ++i) {
    // Modulo 64 keeps the component in the 6-bit range: with seed 0, entry 255 becomes 63, 63, 0.
    p[i * 3] = static_cast<uint8_t>((i / 4 + seed * 5) % 64);
    p[i * 3 + 1] = static_cast<uint8_t>((i * 3 / 4 + seed) % 64);
    p[i * 3 + 2] = static_cast<uint8_t>(63 - (i / 4 + seed * 11) % 64);
  }
  return p;
}

Bytes gradient_picture(std::mt19937& rng) {
  Bytes p(FLI_FRAME.pixels());
  std::uniform_int_distribution<int> noise(0, 15);
  for (int y = 0; y < FLI_FRAME.height; ++y)
    for (int x = 0; x < FLI_FRAME.width; ++x)
      p[y * FLI_FRAME.width + x] = static_cast<uint8_t>((x / 6 + y / 4 + (noise(rng) == 0 ? 1 : 0)) % 256);
  return p;
}

Bytes noise_picture(std::mt19937& rng) {
  Bytes p(FLI_FRAME.pixels());
  for (auto& v : p) v = static_cast<uint8_t>(rng());
  return p;
}

Bytes with_square(Bytes pixels, int x, int y, int size, uint8_t colour) {
  for (int row = std::max(0, y); row < std::min<int>(FLI_FRAME.height, y + size); ++row)
    for (int col = std::max(0, x); col < std::min<int>(FLI_FRAME.width, x + size); ++col)
      pixels[row * FLI_FRAME.width + col] = colour;
  return pixels;
}

long first_difference(const Bytes& a, const Bytes& b) {
  // Different sizes count as a difference at the shorter length, even when an earlier byte differs
  // too.
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
  return mismatch.first == a.end() ? -1 : mismatch.first - a.begin();
}

int write_animation(const std::string& name, const Sequence& frames, int speed, AnimationFormat format) {
  // Exactly the driver's buffer size, so that the sanitizer sees any write past it.
  auto buffer = std::make_unique<uint8_t[]>(animation_buffer_bytes(format, FLI_FRAME));
  // The sequence must hold at least one frame, since front() on an empty vector is undefined.
  const Frame& first = frames.front();
  FliWriter fli;
  fli.format = format;
  if (!fli_create(&fli, buffer.get(), name.c_str(), FLI_FRAME, picture_of(first), speed)) return 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (!fli_add_frame(&fli, buffer.get(), picture_of(frames[i - 1]), picture_of(frames[i]))) return 0;
  }
  if (!fli_finish(&fli, buffer.get(), picture_of(frames.back()), picture_of(first))) return 0;
  return staging_commit();
}

}  // namespace fli_test
