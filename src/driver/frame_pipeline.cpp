#include "driver/frame_pipeline.h"

#include <cstdio>
#include <cstring>

#include "colour/palette_select.h"
#include "driver/frame_quality.h"
#include "memory/arena.h"
#include "picture/frame_scaling.h"

namespace {

int components_of(bool with_alpha) { return with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS; }

// 8-bit components fitted to the 8-bit palette file where there is one.
// keep: the components handed on (for a quality frame's matching).
int fit_frame_eight(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb* palette,
                    Raster** frame, const StageHooks& hooks, ComponentPlanes* keep) {
  if (settings.palette8) return fit_frame8(files, settings, with_alpha, settings.palette8, frame, hooks, keep);
  return fit_frame8_to(files, settings, with_alpha, palette, frame, hooks, keep);
}

// The picture's components resampled into the component files, along x,
// then (when its height is not the frame's) along y; between the two the
// palette takes the grey ramp of the picture's reading again.
// palette: the run's palette, which takes the ramp; null: none is kept (the
// ramp then comes in with palette_after).
int resample_picture(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings, bool with_alpha,
                     Rgb* palette, const StageHooks& hooks, FrameDisplay* display) {
  const FrameSize size = settings.size;
  const int components = components_of(with_alpha);
  free_picture_preview(reader);
  const SampleRounding rounding = sample_rounding(settings);
  if (eight_bit_components(settings)) set_picture_component_bits(reader, 8);
  if (!scale_along_x(reader, files, components, size.width, hooks, rounding)) return 0;
  if (palette) set_grey_ramp(palette);
  if (display && palette) {
    display->pick_colours(palette);
    display->show_palette(palette);
  }
  const int16_t height = picture_height(*reader);
  // Colours rounded once come from the pass along x in samples of 1/256.
  return (height == size.height && rounding != SampleRounding::once) ||
         scale_along_y(*files, components, size.width, height, size.height, hooks, rounding);
}

int choose_colours(ComponentFiles* files, const FrameSettings& settings, const ColourSettings& colour,
                   PaletteChoice* choice, const StageHooks& hooks) {
  if (settings.animation_palette) {
    // The animation's one palette is taken whole, so that no frame after
    // the first needs a colour chunk.
    std::memcpy(choice->colours, settings.animation_palette, PALETTE_BYTES);
    if (settings.animation_palette8) {
      std::memcpy(choice->colours8.data(), settings.animation_palette8, PALETTE_BYTES);
      choice->eight_bit = true;
    }
    choice->choose_first(PALETTE_ENTRIES);
    return 1;
  }
  if (quality_frames(settings)) return choose_quality_colours(files, settings, colour.with_alpha, choice, hooks);
  if (!settings.user_palette) return make_histogram(files, settings.size, colour, choice, hooks);
  PaletteFormat format = PaletteFormat::none;
  if (!read_palette_file(*settings.user_palette, choice, &format)) return 0;
  if (settings.announce_palette_format && palette_format_scaled(format)) {
    const std::string note =
        *settings.user_palette + " has values above 63: read as an 8-bit palette, each value divided by 4.";
    if (settings.notes) {
      const char* lines[] = {note.c_str(), nullptr};
      settings.notes->show(lines, false);
    } else {
      std::printf("%s\n", note.c_str());
    }
  }
  return 1;
}

int colour_frame(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, FrameState* state,
                 Raster** frame, const StageHooks& hooks, FrameDisplay* display, ComponentPlanes* source) {
  ColourSettings colour = settings.colour;
  colour.with_alpha = with_alpha;
  PaletteChoice choice;
  if (!choose_colours(files, settings, colour, &choice, hooks)) return 0;
  overlay_choice(choice, state->palette);
  const int fitted = eight_bit_components(settings)
                         ? fit_frame_eight(files, fitting_settings(settings, choice), with_alpha, state->palette,
                                           frame, hooks, quality_frames(settings) ? source : nullptr)
                         : fit_to_palette(files, state->palette, settings.size, colour, state->carry, &state->carry,
                                          frame, hooks);
  if (!fitted) {
    raster_free(*frame);
    *frame = nullptr;
    return 0;
  }
  if (display) display->show_palette(state->palette);
  std::memcpy((*frame)->palette, state->palette, PALETTE_BYTES);
  if (choice.eight_bit) keep_eight_bit_entries(choice.colours8.data(), *frame);
  return 1;
}

}  // namespace

bool frame_has_alpha(const PictureReader& reader, const FrameSettings& settings) {
  return settings.colour.rules && settings.colour.rules->transparent >= 0 && picture_has_alpha(reader);
}

int convert_frame(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings, FrameState* state,
                  Raster** frame, const StageHooks& hooks, FrameDisplay* display, ComponentPlanes* source) {
  *frame = nullptr;
  const bool with_alpha = frame_has_alpha(*reader, settings);
  int result = resample_picture(reader, files, settings, with_alpha, state->palette, hooks, display) &&
               colour_frame(files, settings, with_alpha, state, frame, hooks, display, source);
  if (result) {
    if (picture_bottom_up(*reader)) flip_rows(*frame);
    if (hooks.observer) hooks.observer->show_tiled(**frame);
  }
  delete_component_files(*files);
  return result;
}

int gather_frame_colours(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings,
                         FrameState* state, ColourList* colours, const StageHooks& hooks,
                         FrameDisplay* display) {
  const bool with_alpha = frame_has_alpha(*reader, settings);
  const int result = resample_picture(reader, files, settings, with_alpha, state->palette, hooks, display) &&
                     frame_colours_of(files, settings, with_alpha, colours);
  delete_component_files(*files);
  return result;
}

int resample_and_choose(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings, bool with_alpha,
                        PaletteChoice* choice, const StageHooks& hooks) {
  ColourSettings colour = settings.colour;
  colour.with_alpha = with_alpha;
  const int result = resample_picture(reader, files, settings, with_alpha, nullptr, hooks, nullptr) &&
                     choose_colours(files, settings, colour, choice, hooks);
  if (!result) delete_component_files(*files);
  return result;
}

void palette_after(const PaletteChoice& choice, const Rgb* previous, Rgb* palette) {
  std::memcpy(palette, previous, PALETTE_BYTES);
  set_grey_ramp(palette);
  overlay_choice(choice, palette);
}

bool palette_needs_previous(const PaletteChoice& choice) {
  for (int i = GREY_RAMP_ENTRIES; i < PALETTE_ENTRIES; ++i)
    if (!choice.chosen[i]) return true;
  return false;
}

int fit_frame(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb* palette,
              DitherCarry incoming, DitherCarry* outgoing, Raster** frame, ComponentPlanes* keep,
              const StageHooks& hooks) {
  ColourSettings colour = settings.colour;
  colour.with_alpha = with_alpha;
  int result = 0;
  if (eight_bit_components(settings)) {
    // The error stays within the frame: nothing to put right afterwards.
    *outgoing = DitherCarry{};
    result = fit_frame_eight(files, settings, with_alpha, palette, frame, hooks, keep);
  } else {
    result = fit_to_palette(files, palette, settings.size, colour, incoming, outgoing, frame, hooks) &&
             (!keep || read_component_planes(*files, static_cast<uint32_t>(settings.size.pixels()),
                                             components_of(with_alpha), keep));
  }
  if (result) {
    std::memcpy((*frame)->palette, palette, PALETTE_BYTES);
  } else {
    raster_free(*frame);
    *frame = nullptr;
  }
  delete_component_files(*files);
  return result;
}
