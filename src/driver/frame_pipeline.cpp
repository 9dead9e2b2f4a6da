#include "driver/frame_pipeline.h"

#include <cstring>

#include "colour/palette_select.h"
#include "picture/frame_scaling.h"

namespace {

int choose_colours(ComponentFiles* files, const FrameSettings& settings, PaletteChoice* choice,
                   const StageHooks& hooks) {
  if (settings.user_palette) return read_palette_file(*settings.user_palette, choice);
  return make_histogram(files, settings.size, *settings.forms, choice, hooks);
}

int complete_frame(TargaReader* reader, ComponentFiles* files, const FrameSettings& settings, FrameState* state,
                   Raster** frame, const StageHooks& hooks, FrameDisplay* display) {
  const FrameSize size = settings.size;
  set_grey_ramp(state->palette);
  if (display) {
    display->pick_colours(state->palette);
    display->show_palette(state->palette);
  }
  if (reader->height != size.height && !scale_along_y(*files, size.width, reader->height, size.height, hooks))
    return 0;
  PaletteChoice choice;
  if (!choose_colours(files, settings, &choice, hooks)) return 0;
  overlay_choice(choice, state->palette);
  const FitSettings fit{settings.dither, settings.forms};
  if (!fit_to_palette(files, state->palette, size, fit, state->carry, &state->carry, frame, hooks)) {
    raster_free(*frame);
    *frame = nullptr;
    return 0;
  }
  if (display) display->show_palette(state->palette);
  std::memcpy((*frame)->palette, state->palette, PALETTE_BYTES);
  return 1;
}

}  // namespace

int convert_frame(TargaReader* reader, ComponentFiles* files, const FrameSettings& settings, FrameState* state,
                  Raster** frame, const StageHooks& hooks, FrameDisplay* display) {
  *frame = nullptr;
  targa_free_preview(reader);
  int result = scale_along_x(reader, files, settings.size.width, hooks) &&
               complete_frame(reader, files, settings, state, frame, hooks, display);
  if (result) {
    if (reader->bottom_up) flip_rows(*frame);
    if (hooks.observer) hooks.observer->show_tiled(**frame);
  }
  delete_component_files(*files);
  return result;
}
