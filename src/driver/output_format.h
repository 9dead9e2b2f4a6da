// Which animation a run writes, FLI or FLC (/F), and what its writer is
// given that differs between them: the frame size, the delay's unit and
// the palette's precision.
#pragma once
#include <cstdint>

#include "colour/rgb.h"
#include "driver/driver.h"
#include "memory/raster.h"

// The writer's format (an FLI of /Q or /G takes the frames every player
// reads) and the frame size from the settings; for an FLC
// with an 8-bit palette file, that palette as it stands.
void choose_output(Run* run);
// What the output asks of every frame's stages: an FLC with an 8-bit
// palette file has its pixels read and fitted with 8 bits, to that palette;
// one without takes the quantizer's entries with 8 bits.
void output_frame_settings(const Run& run, FrameSettings* settings);
// The header's delay: 1/70 s for an FLI, milliseconds for an FLC.
int animation_speed(const RunSettings& settings);

// A frame's palette as the animation carries it: the 6-bit one itself for
// an FLI; 8 bits for an FLC: the frame's own 8-bit entries where they were
// chosen so (/Q, /G), else widened as (v << 2) | (v >> 4), or the 8-bit
// palette file's values where /P gave one (every entry that the 6-bit
// palette holds as the file's value >> 2, which is all of them with /P).
class OutputPalette {
 public:
  OutputPalette(const Run& run, const Raster& frame);
  const uint8_t* bytes() const { return bytes_; }

 private:
  Palette8 eight_{};
  const uint8_t* bytes_;
};
