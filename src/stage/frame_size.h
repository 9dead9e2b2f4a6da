// The size of the frames a run makes. FLI animations have one size, the
// 320 x 200 of the screen that shows them; the stages take the size as a
// value, so that a frame of another size goes through the same pipeline.
#pragma once
#include <cstdint>

struct FrameSize {
  int16_t width;
  int16_t height;

  constexpr int32_t pixels() const { return int32_t{width} * int32_t{height}; }
};

// The frame of an FLI animation and of the graphics display.
constexpr FrameSize FLI_FRAME{320, 200};
