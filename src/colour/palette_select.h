// The colour histogram of the frame and the threshold search that picks up
// to 256 of its colours as the palette.
#pragma once
#include <cstdint>
#include "colour/rgb.h"

int make_histogram(int16_t width, int16_t height, Rgb* palette);
