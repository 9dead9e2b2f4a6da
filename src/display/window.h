// The display's window, whichever backend provides it. The video code opens
// and closes it; drawing code only touches screen_raster's framebuffer; the
// input code reads pointer, buttons and keys from here.
#pragma once
#include "colour/rgb.h"
#include "display/display_backend.h"

int window_open();          // 1 when a visible display opened: screen_raster now reaches its framebuffer
void window_close();
DisplayBackend* window_backend();   // null while no window is open
void window_set_palette(int first, int count, const Rgb* entries);
// A retrace wait: returns at once, and what is drawn shows with the next
// present, at most a frame (1/70 s) later, at this or a later poll or wait.
void window_wait_frame();
void window_wait_event(int milliseconds);
// Handles the window's events and shows what changed since the last frame;
// a closed window ends the run like a signal.
void window_refresh();
void window_set_title(const char* title);

// For the tests: the next window_open uses this backend instead of SDL (not
// owned; null puts SDL back).
void window_use_backend(DisplayBackend* backend);
// Installs a fresh in-memory backend in place of the SDL window for the next
// window_open, and returns it (owned by the window). Here rather than beside
// the backend, which then needs nothing of the window that drives it.
class MemoryBackend;
MemoryBackend* display_use_memory_backend();
