// One frame's work, from the open picture to its fitted indexes and its
// palette: the frame as a value that goes through the stages in turn.
#pragma once
#include <string>

#include "colour/colour_settings.h"
#include "colour/fitting.h"
#include "colour/rgb.h"
#include "driver/frame_display.h"
#include "memory/raster.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "picture/picture_reader.h"
#include "stage/frame_size.h"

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
};

// Whether the frame's alpha travels with its colours: transparent pixels
// are asked for (/T) and the picture has alpha.
bool frame_has_alpha(const PictureReader& reader, const FrameSettings& settings);

// The open picture (its preview no longer needed) through resampling,
// palette choice and fitting into *frame, which holds the frame's palette
// too; the caller frees it. The component files are gone afterwards,
// whatever happened. display: the graphics display, or null.
int convert_frame(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings, FrameState* state,
                  Raster** frame, const StageHooks& hooks, FrameDisplay* display);

// The first pass of /G: the picture resampled exactly as for its frame, its
// colours added to the colour union of the animation; no frame is made.
int gather_frame_colours(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings,
                         FrameState* state, uint8_t* colour_union, const StageHooks& hooks, FrameDisplay* display);
