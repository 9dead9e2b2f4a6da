// Synthetic frame sequences for the writer's tests, and the writer driven
// over them the way the conversion driver drives it.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fli/fli_writer.h"

namespace fli_test {

using Bytes = std::vector<uint8_t>;

struct Frame {
  Bytes pixels;   // 320 x 200 palette indexes
  Bytes palette;  // 768 bytes, 0..63
};
using Sequence = std::vector<Frame>;

inline FramePicture picture_of(const Frame& frame) { return {frame.pixels.data(), frame.palette.data()}; }

// A palette of smooth 6-bit ramps, different for each seed.
Bytes ramp_palette(int seed);
// A smooth diagonal gradient with a little noise.
Bytes gradient_picture(std::mt19937& rng);
Bytes noise_picture(std::mt19937& rng);
// The picture with a filled square of the colour at (x, y).
Bytes with_square(Bytes pixels, int x, int y, int size, uint8_t colour);

// The first position at which two pictures or palettes differ, or -1 when
// they are equal (a readable failure instead of two 64,000-byte dumps).
long first_difference(const Bytes& a, const Bytes& b);

// Writes the sequence as an animation file named `name`, through
// fli_create, fli_add_frame and fli_finish, and commits the staged file.
// Returns 1 when every step succeeded.
int write_animation(const std::string& name, const Sequence& frames, int speed = 5,
                    AnimationFormat format = AnimationFormat::fli);

}  // namespace fli_test
