// The frame stages where the components keep their 8 bits (the quality
// mode, and 8-bit palettes): the components resampled with rounding,
// fitted to the nearest entry of the palette as 8-bit colours.
#pragma once
#include "colour/palette_select.h"
#include "colour/rgb.h"
#include "colour/weighted_histogram.h"
#include "driver/frame_settings.h"
#include "memory/raster.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "picture/frame_scaling.h"

// Whether the frame's components are read with 8 bits.
inline bool eight_bit_components(const FrameSettings& settings) { return settings.component_bits == 8; }
inline SampleRounding sample_rounding(const FrameSettings& settings) {
  if (!eight_bit_components(settings)) return SampleRounding::truncated;
  return settings.round_once ? SampleRounding::once : SampleRounding::per_pass;
}

// The component files of the frame (8-bit) fitted to an 8-bit palette into
// *frame (rows in the file's line order; its palette not set): nearest
// entry, ties to the lowest, reserved entries never, transparent pixels to
// the transparent entry, the error diffused within the frame with /D.
// keep: the components are handed to it, for match_quality_frame.
int fit_frame8(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb8* palette,
               Raster** frame, const StageHooks& hooks, ComponentPlanes* keep = nullptr);

// The same for a palette on the 6-bit scale, each entry as players show it.
int fit_frame8_to(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb* palette,
                  Raster** frame, const StageHooks& hooks, ComponentPlanes* keep = nullptr);

// The quality mode's own choice for the frame (no /P, no /G): the
// quantizer over the frame's colours and their counts, every free entry
// chosen, those left over and the reserved ones black. The entries are in
// no particular order until match_quality_frame places them.
int choose_quality_colours(ComponentFiles* files, const FrameSettings& settings, bool with_alpha,
                           PaletteChoice* choice, const StageHooks& hooks);
// The settings the frame is fitted with: to the choice's 8-bit entries
// where it has them.
FrameSettings fitting_settings(const FrameSettings& settings, const PaletteChoice& choice);
// The 8-bit entries given to the frame, its 6-bit palette each >> 2.
void keep_eight_bit_entries(const Rgb8* palette8, Raster* frame);
// Whether frames choose their palettes so, and are matched on the writer.
bool quality_frames(const FrameSettings& settings);

// The frame's colours and their counts from its component files (each
// frame of the first pass of /G).
int frame_colours_of(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, ColourList* colours);
// /G: the one palette of every frame, chosen from all their colours before
// the frames are made; its 8-bit entries for an FLC.
struct AnimationPalette {
  Palette entries{};
  Palette8 entries8{};
};

// The one palette of the animation from every frame's colours: free
// entries from the quantizer, reserved and unfilled ones black; 0 without
// memory (reported). palette8: the same entries with the 8 bits they were
// chosen with (on the 6-bit grid unless the output holds 8-bit entries).
int choose_animation_palette(const AnimationHistogram& histogram, const FrameSettings& settings, Rgb* palette,
                             Rgb8* palette8);

// In frame order, once the frame before is final and before this one is
// built: a quality frame's entries matched to the palette (and pixels) of
// the frame before, `before` (upright, as `frame` is; null for the first
// frame); settings: the frame's own; source: its components as fitted (rows
// in the file's line order, bottom_up: the frame's upside down), or null.
// 0 without memory (reported).
// source_before: the frame before's components as fitted (/Q /D, for
// holding its still areas; rows upside down from its frame's where
// source_before_bottom_up), or null.
int match_quality_frame(const FrameSettings& settings, const Raster* before, Raster* frame,
                        const ComponentPlanes* source = nullptr, bool bottom_up = false,
                        const ComponentPlanes* source_before = nullptr, bool source_before_bottom_up = false);
// Whether the frame's components are kept for the frame after
// (match_quality_frame's source_before).
inline bool keeps_source_for_next(const FrameSettings& settings) {
  return quality_frames(settings) && settings.colour.dither;
}
