/*
 * Settles once what the run writes, then answers from that for each frame. choose_output fixes
 * format, size and any 8-bit file palette; output_frame_settings passes their demands to the
 * frame's stages, and OutputPalette turns a finished frame's palette into the bytes the writer
 * takes.
 */
#include "driver/output_format.h"

#include <cstring>

#include "colour/nearest8.h"
#include "colour/palette_select.h"

Output choose_output(const RunSettings& settings) {
  Output output;
  if (!settings.flc_option) {
    // The plain run's FLI keeps its bytes; the quantizer's are new files.
    if (settings.quality_option || settings.global_palette_option) output.format = AnimationFormat::fli_every_player;
    return output;
  }
  output.format = AnimationFormat::flc;
  output.size = settings.frame_size;
  if (settings.palette_option)
    output.file_palette8_read = read_palette_file8(settings.palette_name, output.file_palette8.data()) != 0;
  return output;
}

void output_frame_settings(const Output& output, const Rgb8* animation_palette8, FrameSettings* settings) {
  if (output.format == AnimationFormat::flc && !output.file_palette8_read) {
    settings->eight_bit_entries = true;
    // Only when the frame already takes the animation's palette; the caller must have set that
    // first.
    if (settings->animation_palette) settings->animation_palette8 = animation_palette8;
  }
  if (!output.file_palette8_read) return;
  settings->component_bits = 8;
  settings->palette8 = output.file_palette8.data();
}

int animation_speed(const RunSettings& settings) {
  if (!settings.flc_option) return settings.fli_speed;
  // /S's delay, or a clip's own, in milliseconds (prepare_video_input).
  return settings.frame_delay_ms > 0 ? settings.frame_delay_ms : DEFAULT_FLC_DELAY_MS;
}

// bytes() may point into the frame or into this object, so both must outlive its use.
OutputPalette::OutputPalette(const Output& output, const Raster& frame) : bytes_(frame.palette) {
  if (output.format != AnimationFormat::flc) return;
  if (frame.palette8) {
    bytes_ = frame.palette8;
    return;
  }
  const auto* six = reinterpret_cast<const Rgb*>(frame.palette);
  widen_palette(six, eight_.data());
  if (output.file_palette8_read) {
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      const Rgb8& file = output.file_palette8[static_cast<size_t>(i)];
      // A file value of 131 is 32 in 6 bits, which widens to 130; the match restores 131.
      if (six[i].red == file.red >> 2 && six[i].green == file.green >> 2 && six[i].blue == file.blue >> 2)
        eight_[static_cast<size_t>(i)] = file;
    }
  }
  bytes_ = reinterpret_cast<const uint8_t*>(eight_.data());
}
