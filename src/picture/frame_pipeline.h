// Turns the loaded picture into the 320 x 200 frame in current_picture.
#pragma once
#include <cstdint>
#include "colour/rgb.h"
#include "display/raster.h"

constexpr int16_t FRAME_WIDTH = 320;
constexpr int16_t FRAME_HEIGHT = 200;

// With the animation's one palette (/G), or null: a palette of the frame's
// own, or the palette file's.
int convert_frame(const Rgb* animation_palette = nullptr);
// The first pass of /G: the picture resampled exactly as for its frame, its
// colours added to the colour union of the animation; no frame is made.
int gather_frame_colours(uint8_t* colour_union);

// The stages of convert_frame, for the tests: the picture's components
// resampled into the component files along x, then along y; then the
// palette chosen and every pixel fitted into current_picture.
int scale_along_x(int16_t target_width);
int scale_along_y(int16_t picture_height, int16_t target_width, int16_t target_height);
int colour_frame(int16_t width, int16_t height, const Rgb* animation_palette);
// Whether the frame in work carries alpha in a fourth component file: /T
// asks for transparent pixels and the picture has alpha.
int frame_has_alpha();
int scale_component_along_y(int component, int16_t target_width, int16_t picture_height,
                            int16_t target_height);

// working_palette entries 0 to 63 become the grey levels (i, i, i).
void set_grey_ramp();
// Upside down in place: row k swaps with row height - 1 - k.
void flip_rows(Raster* raster);
