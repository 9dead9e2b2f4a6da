// The record of one run, from its start to its end: its settings, where
// its frames come from, the animation's writer and what the first frame
// takes over. What an option settles is a record of that
// option's own module (the output's, /G's palette); what a pass needs for
// itself (/J's threads, /G's colour pass) its caller holds. zorvex_main
// holds the run; the frame steps and the two executors work on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/frame_display.h"
#include "driver/frame_settings.h"
#include "driver/frame_quality.h"
#include "driver/frame_source.h"
#include "driver/output_format.h"
#include "driver/run_settings.h"
#include "fli/fli_writer.h"
#include "memory/raster.h"
#include "picture/picture_reader.h"

// Everything a run holds from its start to its end.
struct Run {
  RunSettings settings;
  Output output;                 // FLI or FLC, the frame size, an FLC's 8-bit palette file
  std::unique_ptr<FrameSource> source;   // where the frames come from, chosen once
  std::string start_directory;
  Raster* frame_zero = nullptr;  // frame 0 read back for the ring frame
  const ColourForms* forms = nullptr;   // the colour steps' form, chosen once
  FrameState state;              // what the first frame takes over
  PictureReader reader;
  FliWriter fli;
  bool fli_open = false;
  AnimationPalette animation_palette;   // /G: the one palette, chosen before the frame loop
  FrameDisplay display;          // used while the graphics display is on
  bool succeeded = false;        // the ring frame is written and the file closed
};
