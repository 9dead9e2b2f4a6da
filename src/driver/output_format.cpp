#include "driver/output_format.h"

#include <cstring>

#include "colour/nearest8.h"
#include "colour/palette_select.h"

void choose_output(Run* run) {
  if (!run->settings.flc_option) {
    // The plain run's FLI keeps its bytes; the quantizer's are new files.
    if (run->settings.quality_option || run->settings.global_palette_option)
      run->fli.format = AnimationFormat::fli_every_player;
    return;
  }
  run->fli.format = AnimationFormat::flc;
  run->size = run->settings.frame_size;
  if (run->size.width != FLI_FRAME.width || run->size.height != FLI_FRAME.height) run->display.fit_frames_of(run->size);
  if (run->settings.palette_option)
    run->file_palette8_read = read_palette_file8(run->settings.palette_name, run->file_palette8.data()) != 0;
}

void output_frame_settings(const Run& run, FrameSettings* settings) {
  if (run.fli.format == AnimationFormat::flc && !run.file_palette8_read) {
    settings->eight_bit_entries = true;
    if (settings->animation_palette) settings->animation_palette8 = run.animation_palette8.data();
  }
  if (!run.file_palette8_read) return;
  settings->component_bits = 8;
  settings->palette8 = run.file_palette8.data();
}

int animation_speed(const RunSettings& settings) {
  if (!settings.flc_option) return settings.fli_speed;
  // A video's delay is its own, in milliseconds (prepare_video_input).
  return settings.speed_option || settings.video_mode ? settings.frame_delay_ms : DEFAULT_FLC_DELAY_MS;
}

OutputPalette::OutputPalette(const Run& run, const Raster& frame) : bytes_(frame.palette) {
  if (run.fli.format != AnimationFormat::flc) return;
  if (frame.palette8) {
    bytes_ = frame.palette8;
    return;
  }
  const auto* six = reinterpret_cast<const Rgb*>(frame.palette);
  widen_palette(six, eight_.data());
  if (run.file_palette8_read) {
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      const Rgb8& file = run.file_palette8[static_cast<size_t>(i)];
      if (six[i].red == file.red >> 2 && six[i].green == file.green >> 2 && six[i].blue == file.blue >> 2)
        eight_[static_cast<size_t>(i)] = file;
    }
  }
  bytes_ = reinterpret_cast<const uint8_t*>(eight_.data());
}
