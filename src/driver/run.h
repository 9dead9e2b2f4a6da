// The record of one run, from its start to its end: its settings, the
// frame being made, the frame before, the animation's writer and what the
// frames hand on to each other. zorvex_main holds it; the frame steps and
// the two frame loops work on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/frame_display.h"
#include "driver/frame_pipeline.h"
#include "driver/run_settings.h"
#include "fli/fli_writer.h"
#include "memory/raster.h"
#include "picture/picture_reader.h"

// Everything a run holds from its start to its end.
struct Run {
  RunSettings settings;
  FrameSize size = FLI_FRAME;    // every frame of the animation
  std::string start_directory;
  Raster* previous_frame = nullptr;
  const ColourForms* forms = nullptr;   // the colour steps' form, chosen once
  FrameState state;              // what each frame hands on to the next
  PictureReader reader;
  FliWriter fli;
  bool fli_open = false;
  Palette animation_palette{};   // /G: the one palette, chosen before the frame loop
  Palette8 animation_palette8{};  // /G with an FLC: its 8-bit entries
  bool colour_pass = false;      // /G: the first pass, which gathers the colours
  FrameDisplay display;          // used while the graphics display is on
  int16_t frame = 0;             // the frame being made
  std::size_t next_list_name = 0;   // list form: the next of settings.list_names
  bool succeeded = false;        // the ring frame is written and the file closed
  bool workers_short_said = false;   // the line about threads that could not start, said once a run
  // flc: an 8-bit palette file (/P) as it stands, which an FLC carries and
  // its pixels are fitted to; read once before the frames.
  Palette8 file_palette8{};
  bool file_palette8_read = false;
};
