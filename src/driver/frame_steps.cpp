// The steps of a frame that the serial loop and the parallel run share.
#include "driver/frame_steps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/output_format.h"
#include "files/file_layer.h"
#include "memory/arena.h"
#include "platform/named_files.h"
#include "platform/work_dir.h"
#include "stage/report.h"

namespace {

constexpr const char* FRAME_ZERO_FILE = "frame1$$.tmp";

std::size_t frame_bytes(FrameSize size) { return static_cast<size_t>(size.pixels()); }

std::string frame_zero_path() { return work_path(FRAME_ZERO_FILE); }

// Frame 0's file opened, or why not said.
std::FILE* open_frame_zero(const char* mode, const char* refusal) {
  std::FILE* file = open_named_stream(frame_zero_path(), mode);
  if (!file) report_message(refusal);
  return file;
}

// A frame 0 that could not be kept whole is not kept at all.
int frame_zero_failed(const char* problem) {
  report_message(problem);
  file_delete(frame_zero_path().c_str());
  return 0;
}

// Frame 0 waits on disk until the ring frame needs it: its pixels, then its
// palette, a byte that says whether its 8-bit palette follows, and that.
int write_frame_zero(const Raster* frame, FrameSize size) {
  const size_t bytes = frame_bytes(size);
  std::FILE* file = open_frame_zero("wb", "Can't create frame 0 temp file");
  if (!file) return 0;
  bool written = std::fwrite(frame->pixels, 1, bytes, file) == bytes &&
                 std::fwrite(frame->palette, 1, PALETTE_BYTES, file) == PALETTE_BYTES &&
                 std::fputc(frame->palette8 ? 1 : 0, file) != EOF &&
                 (!frame->palette8 || std::fwrite(frame->palette8, 1, PALETTE_BYTES, file) == PALETTE_BYTES);
  bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : frame_zero_failed("No room for frame 0 temp file");
}

int read_frame_zero(Raster* into, FrameSize size) {
  const size_t bytes = frame_bytes(size);
  std::FILE* file = open_frame_zero("rb", "Can't reopen frame 0 temp file");
  if (!file) return 0;
  bool read = std::fread(into->pixels, 1, bytes, file) == bytes &&
              std::fread(into->palette, 1, PALETTE_BYTES, file) == PALETTE_BYTES;
  const int wide = read ? std::fgetc(file) : EOF;
  read = read && (wide == 0 || wide == 1);
  raster_set_palette8(into, nullptr);
  if (read && wide == 1) {
    raster_set_palette8(into, into->palette + PALETTE_BYTES);
    read = std::fread(into->palette8, 1, PALETTE_BYTES, file) == PALETTE_BYTES;
  }
  std::fclose(file);
  return read ? 1 : frame_zero_failed("Read error on frame 0 temp file");
}

// The frame written as the file's next, as settle_frame built it. first:
// the file starts with it.
int add_frame(Run* run, const BuiltFrame& built, bool first) {
  if (first && !fli_open(&run->fli, run->settings.output_name.c_str(), run->output.size, animation_speed(run->settings)))
    return 0;
  if (first) run->fli_open = true;
  return write_built_frame(&run->fli, built.bytes, built.size) != 0;
}

// The last frame is followed by the ring frame, back to frame 0, which
// waited on disk; its compression buffer is its own.
int write_ring_frame(Run* run, const Raster* frame) {
  Raster* first = run->frame_zero;
  if (!read_frame_zero(first, run->output.size)) return 0;
  auto* buffer = static_cast<uint8_t*>(Lbegmem(animation_buffer_bytes(run->output.format, run->output.size)));
  if (!buffer) {
    report_message("Can't allocate compression buffer");
    return 0;
  }
  const OutputPalette last_palette(run->output, *frame), first_palette(run->output, *first);
  const int finished =
      fli_finish(&run->fli, buffer, {frame->pixels, last_palette.bytes()}, {first->pixels, first_palette.bytes()});
  arena_free(buffer);
  if (!finished) return 0;
  run->fli_open = false;
  run->succeeded = true;
  return 1;
}

}  // namespace

FrameSettings frame_settings(const Run& run, int16_t frame) {
  FrameSettings settings;
  settings.size = run.output.size;
  settings.colour.forms = run.forms;
  settings.colour.rules = &run.settings.palette_rules;
  settings.colour.dither = run.settings.dither_option != 0;
  settings.user_palette = run.settings.palette_option ? &run.settings.palette_name : nullptr;
  settings.animation_palette = run.settings.global_palette_option ? run.animation_palette.entries : nullptr;
  settings.announce_palette_format = frame == run.settings.first_frame;
  // /G is the quantizer's too, and reads pictures as /Q does.
  if (run.settings.quality_option || run.settings.global_palette_option) {
    settings.component_bits = 8;
    settings.round_once = true;
  }
  output_frame_settings(run.output, run.animation_palette.entries8.data(), &settings);
  return settings;
}

int write_settled_frame(Run* run, int16_t number, const SettledFrame& settled, const BuiltFrame& first_built) {
  // Frame 0 goes to disk; every later frame is written as the delta from
  // the one before, and the last also as the ring frame back to frame 0.
  const int16_t first = run->settings.first_frame;
  if (number == first) {
    if (!write_frame_zero(settled.frame, run->output.size)) return 0;
  } else {
    if (number == first + 1 && !add_frame(run, first_built, true)) return 0;
    if (!add_frame(run, settled.built, false)) return 0;
  }
  if (number != run->settings.end_frame - 1) return 1;
  if (number == first && !add_frame(run, settled.built, true)) return 0;
  return write_ring_frame(run, settled.frame);
}

void remove_frame_zero() { file_delete(frame_zero_path().c_str()); }
