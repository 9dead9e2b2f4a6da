#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/video.h"
#include "driver/cancel_check.h"
#include "colour/palette_select.h"
#include "display/text.h"
#include "driver/command_line.h"
#include "driver/output_format.h"
#include "driver/frame_quality.h"
#include "driver/parallel_run.h"
#include "driver/picture_names.h"
#include "driver/video_input.h"
#include "files/file_layer.h"
#include "memory/arena.h"
#include "platform/console.h"
#include "platform/cpus.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "platform/signals.h"
#include "platform/staging.h"
#include "platform/work_dir.h"
#include "stage/report.h"
#include "ui/input.h"
#include "ui/messages.h"

namespace {

// The previous frame's raster is taller than a frame of the FLI's size; only
// the frame's rows are used.
constexpr int16_t PREVIOUS_FRAME_ROWS = 300;

size_t frame_bytes(FrameSize size) { return static_cast<size_t>(size.pixels()); }

int record_directory(Run* run) {
  run->start_directory = current_directory();
  return !run->start_directory.empty();
}

int change_directory(const std::string& directory) {
  if (directory.empty()) return 1;
  return enter_directory(directory);
}

std::string frame_zero_path() { return work_path(FRAME_ZERO_FILE); }

// Frame 0 waits on disk until the ring frame needs it: its pixels, then its
// palette, a byte that says whether its 8-bit palette follows, and that.
int write_frame_zero(const Raster* frame, FrameSize size) {
  const size_t bytes = frame_bytes(size);
  std::string path = frame_zero_path();
  std::FILE* file = open_named_stream(path, "wb");
  if (!file) {
    report_message("Can't create frame 0 temp file");
    return 0;
  }
  bool written = std::fwrite(frame->pixels, 1, bytes, file) == bytes &&
                 std::fwrite(frame->palette, 1, PALETTE_BYTES, file) == PALETTE_BYTES &&
                 std::fputc(frame->palette8 ? 1 : 0, file) != EOF &&
                 (!frame->palette8 || std::fwrite(frame->palette8, 1, PALETTE_BYTES, file) == PALETTE_BYTES);
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    report_message("No room for frame 0 temp file");
    file_delete(path.c_str());
    return 0;
  }
  return 1;
}

int read_frame_zero(Raster* into, FrameSize size) {
  const size_t bytes = frame_bytes(size);
  std::string path = frame_zero_path();
  std::FILE* file = open_named_stream(path, "rb");
  if (!file) {
    report_message("Can't reopen frame 0 temp file");
    return 0;
  }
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
  if (!read) {
    report_message("Read error on frame 0 temp file");
    file_delete(path.c_str());
    return 0;
  }
  return 1;
}

}  // namespace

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
    if (signal_received()) return 0;
    std::string skipped = "Skipped: " + frame_name + " (does not open)";
    report_message(skipped.c_str());
  }
  report_message("Read error on input file");
  return 0;
}

namespace {

// "Processing frame k of n", as the user counts them.
void show_frame_status(Run* run) {
  const FrameCount count = frame_count(run->settings, run->frame);
  run->display.set_frame(count.shown, count.total, run->colour_pass);
  draw_frame_status(count.shown, count.total, run->colour_pass);
}

// The picture opened, its grey ramp in the palette, and its preview read
// and shown.
int load_frame_picture(Run* run, const std::string& name, FrameDisplay* display, const StageHooks& hooks) {
  if (!open_frame_source(run->settings, run->frame, name, &run->reader, hooks.progress)) return 0;
  set_grey_ramp(run->state.palette);
  if (display) {
    display->show_palette(run->state.palette);
    display->pick_colours(run->state.palette);
  }
  show_frame_status(run);
  if (!read_picture_preview(&run->reader, hooks)) {
    close_picture(&run->reader);
    return 0;
  }
  if (display) display->show_tiled(*picture_preview(run->reader));
  return 1;
}

// The frame written as the file's next, from the bytes built beforehand or
// built here. first: the file starts with it.
int add_frame(Run* run, uint8_t* buffer, const BuiltFrame& built, bool first, const Raster* old_frame,
              const Raster* frame) {
  if (first && !fli_open(&run->fli, run->settings.output_name.c_str(), run->size, animation_speed(run->settings)))
    return 0;
  if (first) run->fli_open = true;
  if (built.bytes) return write_built_frame(&run->fli, built.bytes, built.size) != 0;
  const OutputPalette new_palette(*run, *frame);
  if (first) {
    return write_frame(&run->fli, buffer, nullptr, nullptr, frame->pixels, new_palette.bytes(), 15) != 0;
  }
  const OutputPalette old_palette(*run, *old_frame);
  return fli_add_frame(&run->fli, buffer, old_frame->pixels, old_palette.bytes(), frame->pixels,
                       new_palette.bytes());
}

// Frame 0 goes to disk; every later frame is written as the delta from the
// one before, and the last also as the ring frame back to frame 0.
int write_frame(Run* run, const Raster* frame, uint8_t* buffer, const BuiltFrame& built,
                const BuiltFrame& first_built) {
  const int16_t first = run->settings.first_frame;
  Raster* previous = run->previous_frame;
  if (run->frame == first) {
    if (!write_frame_zero(frame, run->size)) return 0;
  } else {
    if (run->frame == first + 1 && !add_frame(run, buffer, first_built, true, nullptr, previous)) return 0;
    if (!add_frame(run, buffer, built, false, previous, frame)) return 0;
  }
  if (run->frame == run->settings.end_frame - 1) {
    if (run->frame == first && !add_frame(run, buffer, built, true, nullptr, frame)) return 0;
    if (!read_frame_zero(previous, run->size)) return 0;
    const OutputPalette last_palette(*run, *frame), first_palette(*run, *previous);
    if (!fli_finish(&run->fli, buffer, frame->pixels, last_palette.bytes(), previous->pixels, first_palette.bytes()))
      return 0;
    run->fli_open = false;
    run->succeeded = true;
  }
  std::memcpy(previous->pixels, frame->pixels, frame_bytes(run->size));
  raster_copy_palette(previous, frame);
  return 1;
}

// One pass of the frame loop; 0 stops the loop.
int convert_one_frame(Run* run, ComponentFiles* files) {
  FrameDisplay* display = graphics_on ? &run->display : nullptr;
  const StageHooks hooks{run_progress(), display};
  std::string frame_name;
  if (!next_frame_name(run, frame_name)) return 0;
  if (!load_frame_picture(run, frame_name, display, hooks)) return 0;

  const FrameSettings settings = frame_settings(*run, run->frame);
  Raster* frame = nullptr;
  if (!convert_frame(&run->reader, files, settings, &run->state, &frame, hooks, display)) return 0;
  const Raster* before = run->frame == run->settings.first_frame ? nullptr : run->previous_frame;
  const int written = match_quality_frame(settings, before, frame) &&
                      write_converted_frame(run, frame);
  raster_free(frame);
  return written;
}

void show_palette_choice() {
  if (graphics_on) {
    draw_progress_line(0, " Choosing the palette of the animation");
    return;
  }
  std::printf("\n**Choosing the palette of the animation...");
  std::fflush(stdout);
}

// The first pass of /G: every picture read and resampled exactly as for its
// frame, its colours and their counts added to those before; only that one
// table is kept, never a picture. Then the quantizer chooses the palette
// from it. Entries it leaves unfilled stay black.
int gather_animation_palette(Run* run, ComponentFiles* files, int workers) {
  AnimationHistogram histogram;
  if (!histogram.open()) {
    report_out_of_memory();
    return 0;
  }
  FrameDisplay* display = graphics_on ? &run->display : nullptr;
  const StageHooks hooks{run_progress(), display};
  run->colour_pass = true;
  run->next_list_name = 0;
  VideoPass video(run->settings, workers);
  int result = workers > 1 ? gather_in_parallel(run, workers, &histogram) : PARALLEL_NOT_RUN;
  if (result == PARALLEL_NOT_RUN) {
    result = 1;
    ColourList colours;
    for (run->frame = run->settings.first_frame; run->frame < run->settings.end_frame; ++run->frame) {
      std::string frame_name;
      if (!next_frame_name(run, frame_name) || !load_frame_picture(run, frame_name, display, hooks) ||
          !gather_frame_colours(&run->reader, files, frame_settings(*run, run->frame), &run->state, &colours,
                                hooks, display)) {
        result = 0;
        break;
      }
      histogram.add(colours);
    }
  }
  run->colour_pass = false;
  if (result) {
    show_palette_choice();
    result = choose_animation_palette(histogram, frame_settings(*run, run->frame), run->animation_palette,
                                      run->animation_palette8.data());
  }
  return result;
}

}  // namespace

FrameSettings frame_settings(const Run& run, int16_t frame) {
  FrameSettings settings;
  settings.size = run.size;
  settings.colour.forms = run.forms;
  settings.colour.rules = &run.settings.palette_rules;
  settings.colour.dither = run.settings.dither_option != 0;
  settings.user_palette = run.settings.palette_option ? &run.settings.palette_name : nullptr;
  settings.animation_palette = run.settings.global_palette_option ? run.animation_palette : nullptr;
  settings.announce_palette_format = frame == run.settings.first_frame;
  // /G is the quantizer's too, and reads pictures as /Q does.
  if (run.settings.quality_option || run.settings.global_palette_option) {
    settings.component_bits = 8;
    settings.round_once = true;
  }
  output_frame_settings(run, &settings);
  return settings;
}

uint8_t* compression_buffer(const Run& run) {
  auto* buffer = static_cast<uint8_t*>(Lbegmem(animation_buffer_bytes(run.fli.format, run.size)));
  if (!buffer) report_message("Can't allocate compression buffer");
  return buffer;
}

int write_converted_frame(Run* run, const Raster* frame, const BuiltFrame& built, const BuiltFrame& first_built) {
  // Frames built beforehand need the buffer only for the ring frame.
  const int16_t first = run->settings.first_frame;
  const bool builds_here = !built.bytes || run->frame == run->settings.end_frame - 1 ||
                           (run->frame == first + 1 && !first_built.bytes);
  uint8_t* buffer = nullptr;
  if (builds_here && !(buffer = compression_buffer(*run))) return 0;
  const int written = write_frame(run, frame, buffer, built, first_built);
  arena_free_if_set(buffer);
  return written;
}

int build_frame_ahead(const Run& run, const Raster* old_frame, const Raster* frame, BuiltFrame* built) {
  uint8_t* buffer = compression_buffer(run);
  if (!buffer) return 0;
  const OutputPalette new_palette(run, *frame);
  uint32_t size;
  if (old_frame) {
    const OutputPalette old_palette(run, *old_frame);
    size = build_animation_frame(run.fli.format, buffer, run.size, old_frame->pixels, old_palette.bytes(),
                                 frame->pixels, new_palette.bytes(), 12);
  } else {
    size = build_animation_frame(run.fli.format, buffer, run.size, nullptr, nullptr, frame->pixels,
                                 new_palette.bytes(), 15);
  }
  // Kept at its own size: frames wait in numbers to be written.
  auto* kept = static_cast<uint8_t*>(Lbegmem(size));
  if (kept) std::memcpy(kept, buffer, size);
  arena_free(buffer);
  if (!kept) return 0;
  built->bytes = kept;
  built->size = size;
  return 1;
}

int frame_workers(const RunSettings& settings) {
  // The graphics display shows one frame's work at a time.
  if (graphics_on) return 1;
  const int asked = settings.workers ? settings.workers : std::min<int>(usable_cpus(), MAX_WORKERS);
  return std::max(1, std::min(asked, settings.end_frame - settings.first_frame));
}

FrameCount frame_count(const RunSettings& settings, int16_t frame) {
  if (settings.list_mode || settings.video_mode) return {frame + 1, settings.end_frame};
  return {frame, settings.end_frame - 1};
}

int start_up(Run* run) {
  open_display(run->settings.display_option);
  if (!arena_init()) return 0;
  if (!record_directory(run)) {
    change_directory(run->start_directory);
    if (!record_directory(run)) run->start_directory.clear();
  }
  if (!detect_mouse()) return 0;
  install_critical_error_handler();
  run->forms = &chosen_colour_forms();
  std::memcpy(run->state.palette, default_palette, sizeof(Palette));
  std::memcpy(working_palette, default_palette, sizeof(Palette));
  upload_palette();
  pick_ui_colours();
  const int16_t previous_rows = run->settings.flc_option ? run->size.height : std::max(run->size.height, PREVIOUS_FRAME_ROWS);
  run->previous_frame = raster_create(run->size.width, previous_rows, 0, 0);
  if (!run->previous_frame) {
    report_message("Can't allocate RAM for FLI buffer");
    return 0;
  }
  if (!work_dir_create()) {
    report_cant_create("its temporary directory here");
    return 0;
  }
  return 1;
}

void convert_all(Run* run) {
  run->succeeded = false;
  run->fli_open = false;
  ComponentFiles files({work_path("red"), work_path("green"), work_path("blue"), work_path("alpha")});
  const int workers = frame_workers(run->settings);
  if (run->settings.global_palette_option && !gather_animation_palette(run, &files, workers)) return;
  run->next_list_name = 0;
  VideoPass video(run->settings, workers);
  if (workers <= 1 || convert_in_parallel(run, workers) == PARALLEL_NOT_RUN) {
    for (run->frame = run->settings.first_frame; run->frame < run->settings.end_frame; ++run->frame) {
      if (!convert_one_frame(run, &files)) break;
    }
  }
  // A stop leaves the animation closed with the frames written so far.
  if (run->fli_open) fli_close(&run->fli);
  run->fli_open = false;
}

void shut_down(Run* run) {
  change_directory(run->start_directory);
  close_display();
  raster_free(run->previous_frame);
  run->previous_frame = nullptr;
  work_dir_remove();
  console_restore();
}

int finish_run(RunEnd end, const std::string& output_name) {
  int status;
  if (end == RunEnd::refused) {
    status = 2;
  } else if (end == RunEnd::succeeded && staging_commit()) {
    std::printf("\nVelloscope file %s successfully created.\n", output_name.c_str());
    status = 0;
  } else {
    if (end == RunEnd::succeeded) {
      report_cant_create(output_name.c_str());
      const std::string why = staging_commit_problem();
      if (!why.empty()) std::printf("%s\n", why.c_str());
    }
    staging_discard();
    status = signal_received() ? 128 + signal_received() : 1;
  }
  // As coreutils do: a success that could not be told is a failure (a
  // full device, a closed pipe), though the animation is made.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (status == 0) {
      std::fprintf(stderr, "ZORVEX: write error on standard output\n");
      status = 1;
    }
  }
  return status;
}

int zorvex_main(int argc, char** argv) {
  // Progress is read as it happens, also through a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  console_prepare_output();
  install_signal_handlers();
  set_message_sink(display_message_sink());
  set_fatal_hook(restore_video_mode);
  console_start();
  std::atexit(console_restore);

  RunEnd end = RunEnd::failed;
  std::string output_name;
  {
    Run run;
    RunGuard guard(&run);
    CommandLine line = read_command_line(argc, argv);
    if (line.end == CommandLine::refused) {
      end = RunEnd::refused;
    } else if (line.end == CommandLine::go_on) {
      run.settings = std::move(line.settings);
      output_name = run.settings.output_name;
      choose_output(&run);
      if (start_up(&run)) {
        if (graphics_on == 0) {
          print_banner();
          std::printf("\nCreating Velloscope file: %s", output_name.c_str());
        }
        convert_all(&run);
        file_delete(frame_zero_path().c_str());
        if (run.succeeded) end = RunEnd::succeeded;
      }
    }
  }
  const int status = finish_run(end, output_name);
  // A console that goes away with the run would take its result with it.
  if (console_opened_for_run()) {
    std::printf("\nPress any key to close this window.\n");
    console_start();
    console_read_key();
    console_restore();
  }
  return status;
}
