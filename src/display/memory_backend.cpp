/*
 * Scripted input is played back one step per pump_events, so polling code meets it in a fixed
 * order. Motion, button presses and keys pile up there until take_motion, take_buttons and
 * read_key drain them. Presenting copies the pixels aside, so later drawing leaves the last shown
 * frame intact.
 */
#include "display/memory_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>


bool MemoryBackend::open(const char* text) {
  if (refuse_open) return false;
  is_open = true;
  set_title(text);
  return true;
}

void MemoryBackend::set_palette(int first, int count, const Rgb* entries) {
  if (first < 0 || first >= 256 || count <= 0) return;
  // Entries past 255 are dropped: first 250 with count 10 copies six.
  count = std::min(count, 256 - first);
  std::memcpy(palette + first, entries, static_cast<size_t>(count) * sizeof(Rgb));
}

void MemoryBackend::present(bool) {
  ++presents;
  std::memcpy(shown, pixels, sizeof shown);
}

void MemoryBackend::pump_events() {
  ++pumps;
  if (steps.empty()) {
    if (++idle_pumps > idle_limit) closing = true;
    return;
  }
  InputStep step = steps.front();
  steps.pop_front();
  if (step.pointer_x >= 0) {
    int target = std::clamp(step.pointer_x * MICKEYS_PER_PIXEL, 0, MICKEY_X_MAX);
    // Motion is relative and adds to any not yet taken: going from x 10 to 25 moves qx from 40 to
    // 100 and adds 60.
    motion_x += target - qx;
    qx = target;
  }
  if (step.pointer_y >= 0) {
    int target = std::clamp(step.pointer_y * MICKEYS_PER_PIXEL, 0, MICKEY_Y_MAX);
    motion_y += target - qy;
    qy = target;
  }
  if (step.buttons >= 0) {
    // Only newly pressed bits latch: with 1 held, a step to 3 latches 2.
    latched |= step.buttons & ~held;
    held = step.buttons;
  }
  if (step.key >= 0) keys.push_back(step.key);
}

int MemoryBackend::read_key() {
  if (keys.empty()) return -1;
  int key = keys.front();
  keys.pop_front();
  return key;
}

void MemoryBackend::take_motion(int* dx, int* dy) {
  *dx = motion_x;
  *dy = motion_y;
  motion_x = motion_y = 0;
}

int MemoryBackend::take_buttons() {
  int result = held | latched;
  latched = 0;
  return result;
}

void MemoryBackend::set_title(const char* text) { std::snprintf(title, sizeof title, "%s", text); }

void MemoryBackend::click(int x, int y, int button) {
  // Separate steps spread the click over three pumps, the pointer arriving before the press.
  script({x, y, -1, -1});
  script({-1, -1, button, -1});
  script({-1, -1, 0, -1});
}
