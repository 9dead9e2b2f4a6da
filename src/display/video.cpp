#include "display/video.h"

#include <cstdio>
#include <cstring>

#include "colour/colour_match.h"
#include "display/window.h"

int16_t graphics_on = 0;
Palette working_palette;
Palette hardware_palette;
uint16_t ui_colours[4] = {0, 0, 0, 0};
const Rgb ui_targets[4] = {{0, 0, 0}, {24, 24, 24}, {42, 42, 42}, {58, 58, 58}};

namespace {
uint8_t framebuffer[FLI_FRAME.width * FLI_FRAME.height];
// Interface colours closer than this are too alike to read one on the other.
constexpr int UI_COLLISION_DISTANCE = 36;
}  // namespace

Raster screen_raster = {0, 0, FLI_FRAME.width, FLI_FRAME.height, FLI_FRAME.width, framebuffer,
                        reinterpret_cast<uint8_t*>(working_palette)};

void open_display(int display_option) {
  // Without /V the display is not touched at all: no window flashes open.
  if (!display_option) return;
  if (window_open()) {
    graphics_on = 1;
    return;
  }
  std::printf("VGA/MCGA not found -- Using normal video mode, ignoring mouse.\n");
}

void restore_video_mode() {
  window_close();
  // With the window gone, whatever is still said (a late message, the
  // arena's last words) must reach the console, not a screen nobody sees,
  // and no box may wait for a click that cannot come.
  graphics_on = 0;
}

void close_display() {
  if (graphics_on == 1) restore_video_mode();
}

void load_default_palette() { std::memcpy(working_palette, default_palette, sizeof(Palette)); }

void wait_retrace() { window_wait_frame(); }

void set_dac_entries(int first, int count, const Rgb* entries) {
  if (first < 0 || first >= PALETTE_ENTRIES) return;
  if (count > PALETTE_ENTRIES - first) count = PALETTE_ENTRIES - first;
  if (count <= 0) return;
  std::memcpy(&hardware_palette[first], entries, sizeof(Rgb) * static_cast<size_t>(count));
  window_set_palette(first, count, entries);
}

void upload_palette() {
  if (graphics_on != 1) return;
  wait_retrace();
  set_dac_entries(0, PALETTE_ENTRIES, working_palette);
}

namespace {

void pick_ui_colours_from(const Palette& palette) {
  for (int i = 0; i < 4; ++i) ui_colours[i] = closest_colour(ui_targets[i], palette, 256);
  Rgb chosen[4];
  for (int i = 0; i < 4; ++i) chosen[i] = palette[ui_colours[i]];
  bool collision = false;
  for (int i = 0; i < 4 && !collision; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (j != i && colour_distance(chosen[i], chosen[j]) < UI_COLLISION_DISTANCE) {
        collision = true;
        break;
      }
    }
  }
  if (!collision) return;
  // The interface greys go into the hardware alone, so the frame written to
  // the animation keeps the picture's own colours.
  set_dac_entries(251, 4, ui_targets);
  for (int i = 0; i < 4; ++i) ui_colours[i] = static_cast<uint16_t>(251 + i);
}

}  // namespace

void pick_ui_colours() { pick_ui_colours_from(working_palette); }

void pick_ui_colours_for_screen() { pick_ui_colours_from(hardware_palette); }
