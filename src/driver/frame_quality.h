// The frame stages where the components keep their 8 bits (the quality
// mode, and 8-bit palettes): the components resampled with rounding,
// fitted to the nearest entry of the palette as 8-bit colours.
#pragma once
#include "colour/rgb.h"
#include "driver/frame_pipeline.h"

// Whether the frame's components are read with 8 bits.
inline bool eight_bit_components(const FrameSettings& settings) { return settings.component_bits == 8; }

// The component files of the frame (8-bit) fitted to an 8-bit palette into
// *frame (rows in the file's line order; its palette not set): nearest
// entry, ties to the lowest, reserved entries never, transparent pixels to
// the transparent entry, the error diffused within the frame with /D.
int fit_frame8(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb8* palette,
               Raster** frame, const StageHooks& hooks);

// The same for a palette on the 6-bit scale, each entry as players show it.
int fit_frame8_to(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb* palette,
                  Raster** frame, const StageHooks& hooks);
