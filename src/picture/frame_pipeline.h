// Turns the loaded picture into the 320 x 200 frame in current_picture.
#pragma once
#include <cstdint>
#include "memory/raster.h"

constexpr int16_t FRAME_WIDTH = 320;
constexpr int16_t FRAME_HEIGHT = 200;

int convert_frame();

// The stages of convert_frame, for the tests.
int scale_along_x(int16_t target_width, int16_t target_height);
int complete_frame(int16_t picture_height, int16_t target_width, int16_t target_height);
int scale_component_along_y(int component, int16_t target_width, int16_t picture_height,
                            int16_t target_height);

// working_palette entries 0 to 63 become the grey levels (i, i, i).
void set_grey_ramp();
// Upside down in place: row k swaps with row height - 1 - k.
void flip_rows(Raster* raster);
