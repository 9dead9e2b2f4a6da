// The palette a run starts with, the VGA's own: the colours every entry has
// until a frame chooses its own.
#pragma once
#include "colour/rgb.h"

extern const Palette default_palette;
