// The colour histogram of the frame and the threshold search that picks up
// to 256 of its colours as the palette; the user palette file (/P). A
// choice is what the frame chose, apart from the palette it goes into:
// entries it does not choose keep the previous frame's colours.
#pragma once
#include <cstdint>
#include <string>

#include "colour/colour_forms.h"
#include "colour/rgb.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "stage/frame_size.h"

struct PaletteChoice {
  Palette colours{};     // entries 0 .. entries - 1 are the choice
  int16_t entries = 0;
};

// The frame's colours from its component files, and the choice among them.
int make_histogram(ComponentFiles* files, FrameSize size, const ColourForms& forms, PaletteChoice* choice,
                   const StageHooks& hooks);
// The user palette file: its first 768 bytes, all 256 entries.
int read_palette_file(const std::string& name, PaletteChoice* choice);

// The chosen entries written over the palette; the others stay.
void overlay_choice(const PaletteChoice& choice, Rgb* palette);
// Entries 0 to 63 become the grey levels (i, i, i): the preview's colours,
// which every picture's reading writes into the palette.
void set_grey_ramp(Rgb* palette);
