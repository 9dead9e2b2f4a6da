#include "driver/output_format.h"

#include <cstring>

#include "colour/nearest8.h"

void choose_output(Run* run) {
  if (!run->settings.flc_option) return;
  run->fli.format = AnimationFormat::flc;
  run->size = run->settings.frame_size;
}

int animation_speed(const RunSettings& settings) {
  if (!settings.flc_option) return settings.fli_speed;
  return settings.speed_option ? settings.frame_delay_ms : DEFAULT_FLC_DELAY_MS;
}

OutputPalette::OutputPalette(const Run& run, const uint8_t* palette) : bytes_(palette) {
  if (run.fli.format != AnimationFormat::flc) return;
  widen_palette(reinterpret_cast<const Rgb*>(palette), eight_.data());
  bytes_ = reinterpret_cast<const uint8_t*>(eight_.data());
}
