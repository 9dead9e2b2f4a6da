// One frame's work, from the open picture to its fitted indexes and its
// palette: the frame as a value that goes through the stages in turn.
#pragma once
#include <string>

#include "colour/colour_forms.h"
#include "colour/fitting.h"
#include "colour/rgb.h"
#include "driver/frame_display.h"
#include "memory/raster.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "picture/targa_reader.h"
#include "stage/frame_size.h"

// What a frame takes over from the one before it.
struct FrameState {
  Palette palette{};    // entries a frame does not choose keep their colours
  DitherCarry carry;    // /D: the error of the last pixel
};

struct FrameSettings {
  FrameSize size = FLI_FRAME;
  const ColourForms* forms = &colour_forms(false);
  bool dither = false;              // /D
  const std::string* user_palette = nullptr;  // /P: the palette file; null: the frame's own colours
};

// The open picture (its preview no longer needed) through resampling,
// palette choice and fitting into *frame, which holds the frame's palette
// too; the caller frees it. The component files are gone afterwards,
// whatever happened. display: the graphics display, or null.
int convert_frame(TargaReader* reader, ComponentFiles* files, const FrameSettings& settings, FrameState* state,
                  Raster** frame, const StageHooks& hooks, FrameDisplay* display);
