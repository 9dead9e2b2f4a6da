#include "driver/driver.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/raster.h"
#include "display/video.h"
#include "driver/command_line.h"
#include "driver/picture_names.h"
#include "driver/run_settings.h"
#include "files/file_layer.h"
#include "fli/fli_writer.h"
#include "colour/palette_select.h"
#include "memory/arena.h"
#include "picture/frame_pipeline.h"
#include "picture/picture_display.h"
#include "picture/targa_reader.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/staging.h"
#include "platform/work_dir.h"
#include "ui/input.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

int16_t run_succeeded = 0;

namespace {

Raster* previous_frame = nullptr;
uint8_t* compression_buffer = nullptr;
int16_t fli_open = 0;
std::string start_directory;
std::size_t next_list_name = 0;   // list form: the next name of run_settings.list_names
// The animation's one palette (/G), chosen before the frame loop.
Palette animation_palette;

int record_directory() {
  char path[PATH_MAX];
  if (!getcwd(path, sizeof path)) return 0;
  start_directory = path;
  return 1;
}

int change_directory(const std::string& directory) {
  if (directory.empty()) return 1;
  return chdir(directory.c_str()) == 0;
}

std::string frame_zero_path() { return work_path(FRAME_ZERO_FILE); }

// Frame 0 waits on disk until the ring frame needs it: its pixels, then its
// palette, with no header.
int write_frame_zero(const Raster* frame) {
  std::string path = frame_zero_path();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    message_box("Can't create frame 0 temp file");
    return 0;
  }
  bool written = std::fwrite(frame->pixels, 1, FLI_PIXELS, file) == FLI_PIXELS &&
                 std::fwrite(frame->palette, 1, PALETTE_BYTES, file) == PALETTE_BYTES;
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    message_box("No room for frame 0 temp file");
    std::remove(path.c_str());
    return 0;
  }
  return 1;
}

int read_frame_zero(Raster* into) {
  std::string path = frame_zero_path();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    message_box("Can't reopen frame 0 temp file");
    return 0;
  }
  bool read = std::fread(into->pixels, 1, FLI_PIXELS, file) == FLI_PIXELS &&
              std::fread(into->palette, 1, PALETTE_BYTES, file) == PALETTE_BYTES;
  std::fclose(file);
  if (!read) {
    message_box("Read error on frame 0 temp file");
    std::remove(path.c_str());
    return 0;
  }
  return 1;
}

// The picture of the current frame: built from the prefix, or the next
// name of the list that still opens (one that has gone since it was
// counted is skipped, and the list then ends a picture short).
int next_frame_name(std::string& frame_name) {
  if (!run_settings.list_mode) {
    frame_name = numbered_picture_name(run_settings.input_prefix, current_frame);
    return 1;
  }
  const std::vector<std::string>& names = run_settings.list_names;
  while (next_list_name < names.size()) {
    frame_name = names[next_list_name++];
    FileHandle handle = file_open(frame_name.c_str(), 0);
    if (handle != 0) {
      file_close(handle);
      return 1;
    }
    if (signal_received()) return 0;
    std::string skipped = "Skipped: " + frame_name + " (does not open)";
    message_box(skipped.c_str());
  }
  message_box("Read error on input file");
  return 0;
}

// One pass of the frame loop; 0 stops the loop.
int convert_one_frame() {
  std::string frame_name;
  if (!next_frame_name(frame_name)) return 0;
  if (!load_picture(frame_name.c_str(), kind_targa)) return 0;
  if (!convert_frame(run_settings.global_palette_option ? animation_palette : nullptr)) return 0;

  compression_buffer = static_cast<uint8_t*>(begmem(static_cast<uint16_t>(COMPRESSION_BUFFER_BYTES)));
  if (!compression_buffer) {
    message_box("Can't allocate compression buffer");
    return 0;
  }
  const int16_t first = run_settings.first_frame;
  Raster* frame = current_picture;
  if (current_frame == first) {
    if (!write_frame_zero(frame)) return 0;
  } else {
    if (current_frame == first + 1) {
      if (!fli_create(compression_buffer, run_settings.output_name.c_str(), previous_frame->pixels,
                      previous_frame->palette, run_settings.fli_speed)) {
        return 0;
      }
      fli_open = 1;
    }
    if (!fli_add_frame(compression_buffer, previous_frame->pixels, previous_frame->palette,
                       frame->pixels, frame->palette)) {
      return 0;
    }
  }
  if (current_frame == run_settings.end_frame - 1) {
    if (current_frame == first) {
      if (!fli_create(compression_buffer, run_settings.output_name.c_str(), frame->pixels,
                      frame->palette, run_settings.fli_speed)) {
        return 0;
      }
      fli_open = 1;
    }
    if (!read_frame_zero(previous_frame)) return 0;
    if (!fli_finish(compression_buffer, frame->pixels, frame->palette, previous_frame->pixels,
                    previous_frame->palette)) {
      return 0;
    }
    fli_open = 0;
    run_succeeded = 1;
  }
  arena_free_if_set(compression_buffer);
  compression_buffer = nullptr;
  std::memcpy(previous_frame->pixels, frame->pixels, FLI_PIXELS);
  std::memcpy(previous_frame->palette, frame->palette, PALETTE_BYTES);
  return 1;
}

void show_palette_choice() {
  if (graphics_on) {
    show_progress_line(0, " Choosing the palette of the animation");
    return;
  }
  std::printf("\n**Choosing the palette of the animation...");
  std::fflush(stdout);
}

// The first pass of /G: every picture read and resampled exactly as for its
// frame, its colours united with those before; only that one cube is kept,
// never a picture. Then the search of a frame chooses the palette from it.
// Entries it leaves unfilled stay black.
int gather_animation_palette() {
  uint8_t* colour_union = colour_union_create();
  if (!colour_union) return 0;
  set_colour_pass_status(true);
  next_list_name = 0;
  int result = 1;
  for (current_frame = run_settings.first_frame; current_frame < run_settings.end_frame; ++current_frame) {
    std::string frame_name;
    if (!next_frame_name(frame_name) || !load_picture(frame_name.c_str(), kind_targa) ||
        !gather_frame_colours(colour_union)) {
      result = 0;
      break;
    }
  }
  set_colour_pass_status(false);
  if (result) {
    show_palette_choice();
    std::memset(animation_palette, 0, sizeof animation_palette);
    result = colour_union_choose(colour_union, animation_palette, &run_settings.palette_rules);
  }
  colour_union_free(colour_union);
  return result;
}

}  // namespace

int start_up() {
  open_display(run_settings.display_option);
  if (!arena_init()) return 0;
  if (!record_directory()) {
    change_directory(start_directory);
    if (!record_directory()) start_directory.clear();
  }
  if (!detect_mouse()) return 0;
  install_critical_error_handler();
  load_default_palette();
  upload_palette();
  pick_ui_colours();
  previous_frame = raster_create(320, 300, 0, 0);
  if (!previous_frame) {
    message_box("Can't allocate RAM for FLI buffer");
    return 0;
  }
  if (!work_dir_create()) {
    report_cant_create("its temporary directory here");
    return 0;
  }
  return 1;
}

void convert_all() {
  run_succeeded = 0;
  fli_open = 0;
  if (run_settings.global_palette_option && !gather_animation_palette()) return;
  next_list_name = 0;
  for (current_frame = run_settings.first_frame; current_frame < run_settings.end_frame;
       ++current_frame) {
    if (!convert_one_frame()) break;
  }
  // A stop leaves the animation closed with the frames written so far.
  if (fli_open) fli_close();
  fli_open = 0;
  arena_free_if_set(compression_buffer);
  compression_buffer = nullptr;
}

void shut_down() {
  change_directory(start_directory);
  close_display();
  raster_free(previous_frame);
  previous_frame = nullptr;
  work_dir_remove();
  console_restore();
}

void end_run() {
  shut_down();
  int status;
  if (command_line_refused) {
    status = 2;
  } else if (run_succeeded && staging_commit()) {
    std::printf("\nVelloscope file %s successfully created.\n", run_settings.output_name.c_str());
    status = 0;
  } else {
    if (run_succeeded) report_cant_create(run_settings.output_name.c_str());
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
  std::exit(status);
}
