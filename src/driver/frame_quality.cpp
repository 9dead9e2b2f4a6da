#include "driver/frame_quality.h"

#include "colour/nearest8.h"
#include "memory/arena.h"

int fit_frame8(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb8* palette,
               Raster** frame, const StageHooks& hooks) {
  *frame = nullptr;
  if (hooks.progress.stopped()) return 0;
  const FrameSize size = settings.size;
  ComponentPlanes planes;
  const auto bytes = static_cast<uint32_t>(size.pixels());
  const int components = with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  for (int c = 0; c < components; ++c) {
    planes.plane[c] = static_cast<uint8_t*>(Lbegmem(bytes));
    if (!planes.plane[c] || !read_component_file(*files, c, planes.plane[c], bytes)) return 0;
  }
  *frame = raster_create(size.width, size.height, 0, 0);
  if (!*frame) return 0;
  Fit8Input input;
  input.red = planes.plane[0];
  input.green = planes.plane[1];
  input.blue = planes.plane[2];
  input.alpha = with_alpha ? planes.plane[ALPHA_COMPONENT] : nullptr;
  input.width = size.width;
  input.height = size.height;
  fit_planes8(input, palette, settings.colour.rules, settings.colour.dither, (*frame)->pixels,
              (*frame)->bytes_per_row);
  return 1;
}

int fit_frame8_to(ComponentFiles* files, const FrameSettings& settings, bool with_alpha, const Rgb* palette,
                  Raster** frame, const StageHooks& hooks) {
  Rgb8 wide[PALETTE_ENTRIES];
  widen_palette(palette, wide);
  return fit_frame8(files, settings, with_alpha, wide, frame, hooks);
}
