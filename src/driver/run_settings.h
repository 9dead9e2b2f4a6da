// The settings of a run, made by the command-line stage and read-only after it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "colour/palette_rules.h"
#include "stage/frame_size.h"
#include "video/video_source.h"

// The delay between frames in the header, in 1/70 s as players count it,
// when /S does not set one.
constexpr int16_t DEFAULT_FLI_SPEED = 5;

// A clip named on the command line: what its probe found and how the
// animation samples it.
struct VideoInput {
  VideoProbe probe;
  VideoTiming timing;
};

struct RunSettings {
  int16_t list_mode = 0;
  // List form: the names of the list's lines that opened when they were
  // counted, in order; the frame loop takes its pictures from here.
  std::vector<std::string> list_names;
  std::string input_prefix;
  int16_t first_frame = 0;
  int16_t end_frame = 0;
  std::string output_name;
  std::string palette_name;
  int16_t dither_option = 0;
  int16_t palette_option = 0;
  int16_t display_option = 0;
  int16_t speed_option = 0;       // 1 when /S was given
  int32_t frame_delay_ms = 0;     // the delay /S asked for, or an FLC's from its clip; 0: none
  int16_t fli_speed = DEFAULT_FLI_SPEED;
  int16_t global_palette_option = 0;   // one palette for the whole animation
  PaletteRules palette_rules;          // reserved entries and the transparent one
  int16_t workers = 0;                 // /J: threads that work on frames; 0: one a usable processor
  // flc: /F writes an FLC animation, at frame_size (/F<w>x<h>; /F alone 320 x 200).
  int16_t flc_option = 0;
  FrameSize frame_size = FLI_FRAME;
  // video: the third form, a clip as the source of the frames
  int16_t video_mode = 0;
  std::string video_name;              // as the user typed it
  VideoInput video;                    // what the clip holds and how it is sampled
  // quality: /Q, pictures read with 8 bits and a quantizer's palette a frame
  int16_t quality_option = 0;          // 1 with /Q
};

// The FLC header's delay when /S does not set one: the FLI default's 5/70 s.
constexpr int32_t DEFAULT_FLC_DELAY_MS = 71;

// The most worker threads a run takes (/J, and the default on a larger
// machine): each holds a picture and four component files open, and a
// frame's work stops gaining long before.
constexpr int16_t MAX_WORKERS = 64;

