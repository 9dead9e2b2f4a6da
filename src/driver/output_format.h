// Which animation a run writes, FLI or FLC (/F), and what its writer is
// given that differs between them: the frame size, the delay's unit and
// the palette's precision.
#pragma once
#include <cstdint>

#include "colour/rgb.h"
#include "driver/driver.h"

// The writer's format and the frame size from the settings.
void choose_output(Run* run);
// The header's delay: 1/70 s for an FLI, milliseconds for an FLC.
int animation_speed(const RunSettings& settings);

// A frame's palette as the animation carries it: the 6-bit one itself for
// an FLI; 8 bits for an FLC, widened as (v << 2) | (v >> 4), or the 8-bit
// palette file's values where /P gave one.
class OutputPalette {
 public:
  OutputPalette(const Run& run, const uint8_t* palette);
  const uint8_t* bytes() const { return bytes_; }

 private:
  Palette8 eight_{};
  const uint8_t* bytes_;
};
