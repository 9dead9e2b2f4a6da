// The optional graphics display: the 320 x 200 index framebuffer, the
// hardware palette, the run's working palette and the interface colours.
// Without /V nothing here touches a window; graphics_on stays 0.
#pragma once
#include <cstdint>
#include "colour/default_palette.h"
#include "colour/rgb.h"
#include "memory/raster.h"
#include "stage/frame_size.h"


extern int16_t graphics_on;
extern Palette working_palette;
extern uint16_t ui_colours[4];
extern const Rgb ui_targets[4];
extern Raster screen_raster;

void open_display(int display_option);
void close_display();
void restore_video_mode();
void load_default_palette();
void upload_palette();
void pick_ui_colours();
// The same for the colours the screen shows now. While a frame's palette is
// being chosen and fitted, the working palette already holds new colours
// that the screen does not show yet: a box opened then must be readable in
// the colours that are up.
void pick_ui_colours_for_screen();
void wait_retrace();
void set_dac_entries(int first, int count, const Rgb* entries);

// The hardware palette as last loaded (what the window shows).
extern Palette hardware_palette;
