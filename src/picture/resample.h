// Stretches or shrinks one line of byte samples from n to m samples: area
// averaging when shrinking, linear interpolation when enlarging.
#pragma once
#include <cstdint>

void resample_line(const uint8_t* source, int16_t n, uint8_t* target, int16_t m);
