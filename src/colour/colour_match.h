// Colour comparisons: squared distance, unweighted, and the nearest palette
// entry (strictly smaller distance wins, lowest index on ties).
#pragma once
#include <cstdint>
#include "colour/rgb.h"

int16_t colour_distance(const Rgb& a, const Rgb& b);
uint8_t closest_colour(const Rgb& colour, const Rgb* palette, int n);
