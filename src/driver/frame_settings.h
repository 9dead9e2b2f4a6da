// What the stages of a frame are told (the frame size, the colour steps'
// settings, the palette it takes or chooses, how its components are read),
// and what a frame hands on to the next. The frame steps make them; the
// pipeline and the quality stages read them.
#pragma once
#include <string>

#include "colour/colour_settings.h"
#include "colour/fitting.h"
#include "colour/rgb.h"
#include "stage/frame_size.h"
#include "stage/report.h"

// What a frame takes over from the one before it.
struct FrameState {
  Palette palette{};    // entries a frame does not choose keep their colours
  DitherCarry carry;    // /D: the error of the last pixel
};

struct FrameSettings {
  FrameSize size = FLI_FRAME;
  ColourSettings colour;            // forms, reserved entries, /D; with_alpha is the frame's own
  const std::string* user_palette = nullptr;      // /P: the palette file; null: the frame's own colours
  const Rgb* animation_palette = nullptr;         // /G: the one palette of every frame, taken whole
  bool announce_palette_format = false;           // say how the palette file was read (the first frame)
  MessageSink* notes = nullptr;   // where that is said; null: standard output
  // 6: components read as 6 bits and resampled with truncation, as files
  // have always been made; 8: read with their 8 bits, resampled with
  // rounding and fitted as 8-bit colours (frame_quality.h).
  int component_bits = 6;
  // /Q and /G: 8-bit components resampled with one rounding at the end,
  // not one a pass (SampleRounding::once).
  bool round_once = false;
  // An 8-bit palette the frame is fitted to as it stands (an FLC's 8-bit
  // palette file), with component_bits 8; null: the 6-bit palette widened.
  const Rgb8* palette8 = nullptr;
  // The output holds 8-bit entries (an FLC without a palette file): the
  // quantizer (/Q, /G) chooses them so, and the frame carries them.
  bool eight_bit_entries = false;
  const Rgb8* animation_palette8 = nullptr;   // /G then: the one palette's 8-bit entries
};
