#include "driver/frame_pipeline.h"

#include <cstdio>
#include <cstring>

#include "colour/palette_select.h"
#include "picture/frame_scaling.h"

namespace {

int components_of(bool with_alpha) { return with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS; }

// The picture's components resampled into the component files, along x,
// then (when its height is not the frame's) along y; between the two the
// palette takes the grey ramp of the picture's reading again.
int resample_picture(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings, bool with_alpha,
                     FrameState* state, const StageHooks& hooks, FrameDisplay* display) {
  const FrameSize size = settings.size;
  const int components = components_of(with_alpha);
  free_picture_preview(reader);
  if (!scale_along_x(reader, files, components, size.width, hooks)) return 0;
  set_grey_ramp(state->palette);
  if (display) {
    display->pick_colours(state->palette);
    display->show_palette(state->palette);
  }
  const int16_t height = picture_height(*reader);
  return height == size.height || scale_along_y(*files, components, size.width, height, size.height, hooks);
}

int choose_colours(ComponentFiles* files, const FrameSettings& settings, const ColourSettings& colour,
                   PaletteChoice* choice, const StageHooks& hooks) {
  if (settings.animation_palette) {
    // The animation's one palette is taken whole, so that no frame after
    // the first needs a colour chunk.
    std::memcpy(choice->colours, settings.animation_palette, PALETTE_BYTES);
    choice->choose_first(PALETTE_ENTRIES);
    return 1;
  }
  if (!settings.user_palette) return make_histogram(files, settings.size, colour, choice, hooks);
  PaletteFormat format = PaletteFormat::none;
  if (!read_palette_file(*settings.user_palette, choice, &format)) return 0;
  if (settings.announce_palette_format && palette_format_scaled(format)) {
    std::printf("%s has values above 63: read as an 8-bit palette, each value divided by 4.\n",
                settings.user_palette->c_str());
  }
  return 1;
}

int colour_frame(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, FrameState* state,
                 Raster** frame, const StageHooks& hooks, FrameDisplay* display) {
  ColourSettings colour = settings.colour;
  colour.with_alpha = with_alpha;
  PaletteChoice choice;
  if (!choose_colours(files, settings, colour, &choice, hooks)) return 0;
  overlay_choice(choice, state->palette);
  if (!fit_to_palette(files, state->palette, settings.size, colour, state->carry, &state->carry, frame, hooks)) {
    raster_free(*frame);
    *frame = nullptr;
    return 0;
  }
  if (display) display->show_palette(state->palette);
  std::memcpy((*frame)->palette, state->palette, PALETTE_BYTES);
  return 1;
}

}  // namespace

bool frame_has_alpha(const PictureReader& reader, const FrameSettings& settings) {
  return settings.colour.rules && settings.colour.rules->transparent >= 0 && picture_has_alpha(reader);
}

int convert_frame(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings, FrameState* state,
                  Raster** frame, const StageHooks& hooks, FrameDisplay* display) {
  *frame = nullptr;
  const bool with_alpha = frame_has_alpha(*reader, settings);
  int result = resample_picture(reader, files, settings, with_alpha, state, hooks, display) &&
               colour_frame(files, settings, with_alpha, state, frame, hooks, display);
  if (result) {
    if (picture_bottom_up(*reader)) flip_rows(*frame);
    if (hooks.observer) hooks.observer->show_tiled(**frame);
  }
  delete_component_files(*files);
  return result;
}

int gather_frame_colours(PictureReader* reader, ComponentFiles* files, const FrameSettings& settings,
                         FrameState* state, uint8_t* colour_union, const StageHooks& hooks, FrameDisplay* display) {
  const bool with_alpha = frame_has_alpha(*reader, settings);
  ColourSettings colour = settings.colour;
  colour.with_alpha = with_alpha;
  const int result = resample_picture(reader, files, settings, with_alpha, state, hooks, display) &&
                     colour_union_add(colour_union, files, settings.size, colour, hooks);
  delete_component_files(*files);
  return result;
}
