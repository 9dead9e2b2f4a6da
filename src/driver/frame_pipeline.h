// One frame's work, from the open picture to its fitted indexes and its
// palette: the frame as a value that goes through the stages in turn.
#pragma once
#include <string>
#include <vector>

#include "colour/colour_settings.h"
#include "colour/palette_select.h"
#include "colour/fitting.h"
#include "colour/rgb.h"
#include "colour/quantizer.h"
#include "driver/frame_display.h"
#include "driver/frame_settings.h"
#include "memory/raster.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "picture/picture_reader.h"
#include "stage/frame_size.h"
#include "stage/report.h"

// Whether the frame's alpha travels with its colours: transparent pixels
// are asked for (/T) and the picture has alpha.
bool frame_has_alpha(const PictureReader& reader, const FrameSettings& settings);

// The open picture (its preview no longer needed) through resampling,
// palette choice and fitting into *frame, which holds the frame's palette
// too; the caller frees it. The component files are gone afterwards,
struct ComponentPlanes;
// whatever happened. display: the graphics display, or null. source: a
// quality frame's components are handed to it (match_quality_frame).
int convert_frame(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings, FrameState* state,
                  Raster** frame, const StageHooks& hooks, FrameDisplay* display, ComponentPlanes* source = nullptr);

// The first pass of /G: the picture resampled exactly as for its frame, its
// colours and their counts into *colours; no frame is made.
int gather_frame_colours(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings,
                         FrameState* state, ColourList* colours, const StageHooks& hooks,
                         FrameDisplay* display);

// ---- the two halves of convert_frame, for frames worked on side by side ----
// The first needs nothing of the frames before; the second needs the
// frame's palette, which is its choice laid over the previous frame's.

// The open picture (its preview no longer needed) resampled into the
// component files and its colours chosen. The files stay for fit_frame.
int resample_and_choose(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings, bool with_alpha,
                        PaletteChoice* choice, const StageHooks& hooks);
// The frame's palette: the grey ramp that the reading of its picture
// writes, then its choice, over the palette of the frame before.
void palette_after(const PaletteChoice& choice, const Rgb* previous, Rgb* palette);
// Whether palette_after reads the previous palette at all: some entry above
// the grey ramp is left unchosen.
bool palette_needs_previous(const PaletteChoice& choice);

// The component files fitted to the palette into *frame (its rows in the
// file's line order, not yet flipped; its palette set), then deleted,
// whatever happened. keep: the components are also read into it (/D), or
// handed to it (a quality frame's, for its matching).
int fit_frame(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb* palette,
              DitherCarry incoming, DitherCarry* outgoing, Raster** frame, ComponentPlanes* keep,
              const StageHooks& hooks);
