// Fitting every pixel of the frame to the working palette through a
// 4,096-entry colour cache, with optional error carry (/D); and the user
// palette file (/P).
#pragma once
#include <cstdint>
#include "colour/rgb.h"

int read_palette_file(Rgb* palette);
int open_fit_cache();
int fit_to_palette(int16_t width, int16_t height);
void close_fit_cache();
