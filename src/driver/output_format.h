// Which animation a run writes, FLI or FLC (/F), and what its writer is
// given that differs between them: the frame size, the delay's unit and
// the palette's precision; with an FLC, an 8-bit palette file (/P) as it
// stands.
#pragma once
#include <cstdint>

#include "colour/rgb.h"
#include "driver/frame_settings.h"
#include "driver/run_settings.h"
#include "fli/fli_writer.h"
#include "memory/raster.h"
#include "stage/frame_size.h"

// What the output settles once, before the frames.
struct Output {
  AnimationFormat format = AnimationFormat::fli;
  FrameSize size = FLI_FRAME;   // every frame of the animation
  // flc: an 8-bit palette file (/P) as it stands, which an FLC carries and
  // its pixels are fitted to.
  Palette8 file_palette8{};
  bool file_palette8_read = false;
};

// The writer's format (an FLI of /Q or /G takes the frames every player
// reads) and the frame size from the settings; for an FLC with an 8-bit
// palette file, that palette as it stands.
Output choose_output(const RunSettings& settings);
// What the output asks of every frame's stages: an FLC with an 8-bit
// palette file has its pixels read and fitted with 8 bits, to that palette;
// one without takes the quantizer's entries with 8 bits (animation_palette8:
// /G's one palette's, when the frame takes it).
void output_frame_settings(const Output& output, const Rgb8* animation_palette8, FrameSettings* settings);
// The header's delay: 1/70 s for an FLI, milliseconds for an FLC.
int animation_speed(const RunSettings& settings);

// A frame's palette as the animation carries it: the 6-bit one itself for
// an FLI; 8 bits for an FLC: the frame's own 8-bit entries where they were
// chosen so (/Q, /G), else widened as (v << 2) | (v >> 4), or the 8-bit
// palette file's values where /P gave one (every entry that the 6-bit
// palette holds as the file's value >> 2, which is all of them with /P).
class OutputPalette {
 public:
  OutputPalette(const Output& output, const Raster& frame);
  const uint8_t* bytes() const { return bytes_; }

 private:
  Palette8 eight_{};
  const uint8_t* bytes_;
};
