// The colour histogram of the frame and the threshold search that picks up
// to 256 of its colours as the palette; the user palette file (/P); one
// palette for a whole animation (/G). A choice is what the frame chose,
// apart from the palette it goes into: entries it does not choose keep the
// previous frame's colours.
#pragma once
#include <cstdint>
#include <string>

#include "colour/colour_settings.h"
#include "colour/palette_formats.h"
#include "colour/rgb.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "stage/frame_size.h"

struct PaletteChoice {
  Palette colours{};
  bool chosen[PALETTE_ENTRIES] = {};   // the entries the choice sets
  // Every entry chosen with 8 bits, for an output that holds them (colours
  // is then each >> 2); false: colours alone.
  bool eight_bit = false;
  Palette8 colours8{};

  void choose_first(int entries) {
    for (int i = 0; i < entries && i < PALETTE_ENTRIES; ++i) chosen[i] = true;
  }
  int16_t entries() const {
    int16_t n = 0;
    for (bool c : chosen) n = int16_t(n + c);
    return n;
  }
};

// The frame's colours from its component files, and the choice among them.
// With rules that reserve entries only the free ones are chosen (in
// ascending order) and the reserved ones are black; with_alpha reads the
// alpha file too and leaves the transparent pixels out.
int make_histogram(ComponentFiles* files, FrameSize size, const ColourSettings& settings, PaletteChoice* choice,
                   const StageHooks& hooks);
// The user palette file, in any of the formats of palette_formats.h: all
// 256 entries; *format, when asked for, tells which format it was.
int read_palette_file(const std::string& name, PaletteChoice* choice, PaletteFormat* format = nullptr);
// The user palette file's entries as it holds them, when it holds 8-bit
// values (every format but 6-bit raw); 0 otherwise, and for a file that
// does not read, without a word: the frames say why as they read it.
int read_palette_file8(const std::string& name, Rgb8* palette8);
// A format whose 8-bit values were divided by 4, which the user hears of.
bool palette_format_scaled(PaletteFormat format);

// One palette for a whole animation (/G): the colours of every frame united
// in one cube (32 KB from the arena, however many frames), then the same
// choice as for a frame.
uint8_t* colour_union_create();   // null: no memory (reported)
int colour_union_add(uint8_t* cube, ComponentFiles* files, FrameSize size, const ColourSettings& settings,
                     const StageHooks& hooks);
int colour_union_choose(const uint8_t* cube, const ColourSettings& settings, PaletteChoice* choice,
                        const StageHooks& hooks);
void colour_union_free(uint8_t* cube);
// The colours of another union added to this one: frames gathered on
// several threads, each into a union of its own, make the same union.
void colour_union_merge(uint8_t* cube, const uint8_t* other);

// The chosen entries written over the palette; the others stay.
void overlay_choice(const PaletteChoice& choice, Rgb* palette);
// Entries 0 to 63 become the grey levels (i, i, i): the preview's colours,
// which every picture's reading writes into the palette.
constexpr int GREY_RAMP_ENTRIES = 64;
void set_grey_ramp(Rgb* palette);
