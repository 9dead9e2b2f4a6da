// The steps of a frame that the serial loop and the parallel run share.
#include "driver/frame_steps.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/output_format.h"
#include "driver/picture_names.h"
#include "files/file_layer.h"
#include "memory/arena.h"
#include "platform/named_files.h"
#include "platform/signals.h"
#include "platform/work_dir.h"
#include "stage/report.h"

namespace {

constexpr const char* FRAME_ZERO_FILE = "frame1$$.tmp";

// Pixels take one byte each, as indices into the frame's palette, so the pixel count is also the
// byte count.
size_t frame_bytes(FrameSize size) { return static_cast<size_t>(size.pixels()); }

std::string frame_zero_path() { return work_path(FRAME_ZERO_FILE); }

// Frame 0's file opened, or why not said.
std::FILE* open_frame_zero(const char* mode, const char* refusal) {
  std::FILE* file = open_named_stream(frame_zero_path(), mode);
  if (!file) report_message(refusal);
  return file;
}

// A frame 0 that could not be kept whole is not kept at all.
int frame_zero_failed(const char* problem) {
  // Returns 0 so that a caller can report, delete and fail in one expression; both callers have
  // closed the file by then.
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
  // The chain stops at the first short write. Its order is the file's layout, which
  // read_frame_zero repeats step by step, so the two must change together.
  bool written = std::fwrite(frame->pixels, 1, bytes, file) == bytes &&
                 std::fwrite(frame->palette, 1, PALETTE_BYTES, file) == PALETTE_BYTES &&
                 std::fputc(frame->palette8 ? 1 : 0, file) != EOF &&
                 (!frame->palette8 || std::fwrite(frame->palette8, 1, PALETTE_BYTES, file) == PALETTE_BYTES);
  // Closed even after a failed write, and its result counts: buffered bytes may reach the disk
  // only here, so a full disk can show up first in fclose.
  bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : frame_zero_failed("No room for frame 0 temp file");
}

int read_frame_zero(Raster* into, FrameSize size) {
  const size_t bytes = frame_bytes(size);
  std::FILE* file = open_frame_zero("rb", "Can't reopen frame 0 temp file");
  if (!file) return 0;
  bool read = std::fread(into->pixels, 1, bytes, file) == bytes &&
              std::fread(into->palette, 1, PALETTE_BYTES, file) == PALETTE_BYTES;
  // A file that ends early gives EOF here, which is neither 0 nor 1 and so fails the read like any
  // other unexpected flag.
  const int wide = read ? std::fgetc(file) : EOF;
  read = read && (wide == 0 || wide == 1);
  // The raster still holds the frame before, perhaps with an 8-bit palette; without this, a frame
  // 0 saved without one would take over the other frame's.
  raster_set_palette8(into, nullptr);
  if (read && wide == 1) {
    // palette8 has to be set before the read below can fill it; the entries it starts with are
    // overwritten from the file.
    raster_set_palette8(into, into->palette + PALETTE_BYTES);
    read = std::fread(into->palette8, 1, PALETTE_BYTES, file) == PALETTE_BYTES;
  }
  std::fclose(file);
  return read ? 1 : frame_zero_failed("Read error on frame 0 temp file");
}

// The frame written as the file's next, from the bytes built beforehand or
// built here. first: the file starts with it.
int add_frame(Run* run, uint8_t* buffer, const BuiltFrame& built, bool first, const Raster* old_frame,
              const Raster* frame) {
  if (first && !fli_open(&run->fli, run->settings.output_name.c_str(), run->output.size, animation_speed(run->settings)))
    return 0;
  // Set only after the open succeeded, and cleared once fli_finish has, so it tells whether an
  // unfinished animation is open.
  if (first) run->fli_open = true;
  // Bytes built beforehand need neither palettes nor the buffer, which may be null on this path.
  if (built.bytes) return write_built_frame(&run->fli, built.bytes, built.size) != 0;
  const OutputPalette new_palette(run->output, *frame);
  const FramePicture after{frame->pixels, new_palette.bytes()};
  // The first frame has nothing to differ from and is written whole. Returning here also keeps
  // old_frame, null in this case, from being dereferenced below.
  if (first) return write_frame(&run->fli, buffer, {{}, after, FrameForm::whole}) != 0;
  const OutputPalette old_palette(run->output, *old_frame);
  return fli_add_frame(&run->fli, buffer, {old_frame->pixels, old_palette.bytes()}, after);
}

// Frame 0 goes to disk; every later frame is written as the delta from the
// one before, and the last also as the ring frame back to frame 0.
int write_frame(Run* run, const Raster* frame, uint8_t* buffer, const BuiltFrame& built,
                const BuiltFrame& first_built) {
  // With first_frame 0 and end_frame 3, frame 0 only goes to disk; frame 1 creates the animation
  // with frame 0 and adds the change 0 to 1; frame 2 adds 1 to 2, then the ring frame 2 to 0.
  // Calls must therefore come in frame order.
  const int16_t first = run->settings.first_frame;
  Raster* previous = run->previous_frame;
  if (run->frame == first) {
    if (!write_frame_zero(frame, run->output.size)) return 0;
  } else {
    // previous still holds the first frame, copied at the end of the call before, so the file can
    // be started from it now.
    if (run->frame == first + 1 && !add_frame(run, buffer, first_built, true, nullptr, previous)) return 0;
    if (!add_frame(run, buffer, built, false, previous, frame)) return 0;
  }
  if (run->frame == run->settings.end_frame - 1) {
    // In a run of a single frame the branch above never created the file, so it is created here,
    // just before the ring frame closes it.
    if (run->frame == first && !add_frame(run, buffer, built, true, nullptr, frame)) return 0;
    // Frame 0 overwrites previous, so this has to follow the last delta, which needed previous as
    // its old frame.
    if (!read_frame_zero(previous, run->output.size)) return 0;
    const OutputPalette last_palette(run->output, *frame), first_palette(run->output, *previous);
    if (!fli_finish(&run->fli, buffer, {frame->pixels, last_palette.bytes()},
                    {previous->pixels, first_palette.bytes()}))
      return 0;
    // Reached only when the ring frame was written; a failure above leaves fli_open set and
    // succeeded as it was.
    run->fli_open = false;
    run->succeeded = true;
  }
  // Copied rather than pointed to, so the caller may reuse its frame; this copy is the old side of
  // the next call's delta.
  std::memcpy(previous->pixels, frame->pixels, frame_bytes(run->output.size));
  raster_copy_palette(previous, frame);
  return 1;
}

uint8_t* compression_buffer(const Run& run) {
  auto* buffer = static_cast<uint8_t*>(Lbegmem(animation_buffer_bytes(run.output.format, run.output.size)));
  if (!buffer) report_message("Can't allocate compression buffer");
  return buffer;
}

}  // namespace

// Frame 0 of a five-picture list (end_frame 5) shows as 1 of 5; numbered frame 1 with end_frame 6
// also shows as 1 of 5.
FrameCount frame_count(const RunSettings& settings, int16_t frame) {
  if (settings.list_mode || settings.video_mode) return {frame + 1, settings.end_frame};
  return {frame, settings.end_frame - 1};
}

// In the list form each call moves next_list_name on, past skipped names too, so it is to be
// called once a frame, in frame order.
int next_frame_name(Run* run, std::string& frame_name) {
  const RunSettings& settings = run->settings;
  if (settings.video_mode) {
    frame_name = settings.video_name;
    return 1;
  }
  if (!settings.list_mode) {
    frame_name = numbered_picture_name(settings.input_prefix, run->frame);
    return 1;
  }
  const std::vector<std::string>& names = settings.list_names;
  while (run->next_list_name < names.size()) {
    frame_name = names[run->next_list_name++];
    FileHandle handle = file_open(frame_name.c_str(), 0);
    if (handle != 0) {
      file_close(handle);
      return 1;
    }
    // Asked before the skip is reported, so that a run being stopped ends without calling the name
    // skipped.
    if (signal_received()) return 0;
    std::string skipped = "Skipped: " + frame_name + " (does not open)";
    report_message(skipped.c_str());
  }
  report_message("Read error on input file");
  return 0;
}

// The result points into run (palette rules, palette name, animation palette), so run must outlive
// it and stay in place.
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
  // Has to come last: it tests animation_palette, set above, and may override component_bits.
  output_frame_settings(run.output, run.animation_palette.entries8.data(), &settings);
  return settings;
}

int write_converted_frame(Run* run, const Raster* frame, const BuiltFrame& built, const BuiltFrame& first_built) {
  // Frames built beforehand need the buffer only for the ring frame.
  const int16_t first = run->settings.first_frame;
  // The last frame needs the buffer for the ring frame even when its own bytes are built; the
  // second needs it when the first frame, written along with it, has none.
  const bool builds_here = !built.bytes || run->frame == run->settings.end_frame - 1 ||
                           (run->frame == first + 1 && !first_built.bytes);
  uint8_t* buffer = nullptr;
  if (builds_here && !(buffer = compression_buffer(*run))) return 0;
  const int written = write_frame(run, frame, buffer, built, first_built);
  // Runs whether or not the write succeeded; buffer is null when nothing had to be built here.
  arena_free_if_set(buffer);
  return written;
}

// Takes run as const and writes nothing to the file, leaving that to add_frame. A null old_frame
// asks for a whole frame, otherwise the change from old_frame is built; both must match how
// add_frame will use the bytes.
int build_frame_ahead(const Run& run, const Raster* old_frame, const Raster* frame, BuiltFrame* built) {
  uint8_t* buffer = compression_buffer(run);
  if (!buffer) return 0;
  const OutputPalette new_palette(run.output, *frame);
  const FramePicture after{frame->pixels, new_palette.bytes()};
  uint32_t size;
  if (old_frame) {
    const OutputPalette old_palette(run.output, *old_frame);
    size = build_animation_frame(run.output.format, buffer, run.output.size,
                                 {{old_frame->pixels, old_palette.bytes()}, after, FrameForm::change});
  } else {
    size = build_animation_frame(run.output.format, buffer, run.output.size, {{}, after, FrameForm::whole});
  }
  // Kept at its own size: frames wait in numbers to be written.
  auto* kept = static_cast<uint8_t*>(Lbegmem(size));
  if (kept) std::memcpy(kept, buffer, size);
  arena_free(buffer);
  if (!kept) return 0;
  // built is filled in only on success, and the kept bytes then belong to whoever holds it;
  // nothing here frees them.
  built->bytes = kept;
  built->size = size;
  return 1;
}

void remove_frame_zero() { file_delete(frame_zero_path().c_str()); }
