#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/video.h"
#include "driver/cancel_check.h"
#include "colour/palette_select.h"
#include "display/text.h"
#include "driver/command_line.h"
#include "driver/frame_pipeline.h"
#include "driver/frame_quality.h"
#include "driver/output_format.h"
#include "driver/frame_steps.h"
#include "driver/parallel_run.h"
#include "driver/run_checks.h"
#include "driver/video_input.h"
#include "memory/arena.h"
#include "platform/console.h"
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

int record_directory(Run* run) {
  run->start_directory = current_directory();
  return !run->start_directory.empty();
}

int change_directory(const std::string& directory) {
  if (directory.empty()) return 1;
  return enter_directory(directory);
}

// "Processing frame k of n", as the user counts them; colour_pass: the
// first pass of /G, which reads the frames for their colours.
void show_frame_status(Run* run, bool colour_pass) {
  const FrameCount count = frame_count(run->settings, run->frame);
  run->display.set_frame(count.shown, count.total, colour_pass);
  draw_frame_status(count.shown, count.total, colour_pass);
}

// The picture opened, its grey ramp in the palette, and its preview read
// and shown.
int load_frame_picture(Run* run, const std::string& name, FrameDisplay* display, const StageHooks& hooks,
                       bool colour_pass) {
  if (!open_frame_source(run->settings, run->frame, name, &run->reader, hooks.progress)) return 0;
  set_grey_ramp(run->state.palette);
  if (display) {
    display->show_palette(run->state.palette);
    display->pick_colours(run->state.palette);
  }
  show_frame_status(run, colour_pass);
  if (!read_picture_preview(&run->reader, hooks)) {
    close_picture(&run->reader);
    return 0;
  }
  if (display) display->show_tiled(*picture_preview(run->reader));
  return 1;
}

// The components of the frame before, where the frame after holds its
// still areas by them (/Q /D).
struct SourceBefore {
  ComponentPlanes planes;
  bool bottom_up = false;
};

// One pass of the frame loop; 0 stops the loop.
int convert_one_frame(Run* run, ComponentFiles* files, SourceBefore* source_before) {
  FrameDisplay* display = graphics_on ? &run->display : nullptr;
  const StageHooks hooks{run_progress(), display};
  std::string frame_name;
  if (!next_frame_name(run, frame_name)) return 0;
  if (!load_frame_picture(run, frame_name, display, hooks, false)) return 0;

  const FrameSettings settings = frame_settings(*run, run->frame);
  Raster* frame = nullptr;
  ComponentPlanes source;
  const bool bottom_up = picture_bottom_up(run->reader) != 0;
  if (!convert_frame(&run->reader, files, settings, &run->state, &frame, hooks, display, &source)) return 0;
  const Raster* before = run->frame == run->settings.first_frame ? nullptr : run->previous_frame;
  const int written = match_quality_frame(settings, before, frame, &source, bottom_up, &source_before->planes,
                                          source_before->bottom_up) &&
                      write_converted_frame(run, frame);
  raster_free(frame);
  if (keeps_source_for_next(settings)) {
    std::swap(source_before->planes.plane, source.plane);
    source_before->bottom_up = bottom_up;
  }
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
int gather_animation_palette(Run* run, ComponentFiles* files, Workers* workers) {
  AnimationHistogram histogram;
  if (!histogram.open(frame_settings(*run, run->settings.first_frame).eight_bit_entries)) {
    report_out_of_memory();
    return 0;
  }
  FrameDisplay* display = graphics_on ? &run->display : nullptr;
  const StageHooks hooks{run_progress(), display};
  run->next_list_name = 0;
  VideoPass video(run->settings, workers->count);
  int result = workers->count > 1 ? gather_in_parallel(run, workers, &histogram) : PARALLEL_NOT_RUN;
  if (result == PARALLEL_NOT_RUN) {
    result = 1;
    ColourList colours;
    for (run->frame = run->settings.first_frame; run->frame < run->settings.end_frame; ++run->frame) {
      std::string frame_name;
      if (!next_frame_name(run, frame_name) || !load_frame_picture(run, frame_name, display, hooks, true) ||
          !gather_frame_colours(&run->reader, files, frame_settings(*run, run->frame), &run->state, &colours,
                                hooks, display)) {
        result = 0;
        break;
      }
      histogram.add(colours);
    }
  }
  if (result) {
    show_palette_choice();
    result = choose_animation_palette(histogram, frame_settings(*run, run->frame), run->animation_palette.entries,
                                      run->animation_palette.entries8.data());
  }
  return result;
}

}  // namespace

int start_up(Run* run) {
  // The writer writes the output chosen; the display shows its frames whole.
  run->fli.format = run->output.format;
  const FrameSize size = run->output.size;
  if (size.width != FLI_FRAME.width || size.height != FLI_FRAME.height) run->display.fit_frames_of(size);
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
  const int16_t previous_rows = run->settings.flc_option ? size.height : std::max(size.height, PREVIOUS_FRAME_ROWS);
  run->previous_frame = raster_create(size.width, previous_rows, 0, 0);
  if (!run->previous_frame) {
    report_message("Can't allocate RAM for FLI buffer");
    return 0;
  }
  if (!work_dir_create()) {
    // Named: a clip dropped on the program has the run work in its folder.
    const std::string here = current_directory();
    report_cant_create(here.empty() ? "its temporary directory here" : ("its temporary directory in " + here).c_str());
    return 0;
  }
  // Before the work: a run that could not keep its animation at the end
  // would have converted every frame for nothing.
  if (!check_palette_file(run->settings) || !check_output_writable(run->settings.output_name)) return 0;
  return 1;
}

void convert_all(Run* run) {
  run->succeeded = false;
  run->fli_open = false;
  ComponentFiles files({work_path("red"), work_path("green"), work_path("blue"), work_path("alpha")});
  Workers workers = frame_workers(run->settings);
  if (run->settings.global_palette_option && !gather_animation_palette(run, &files, &workers)) return;
  run->next_list_name = 0;
  VideoPass video(run->settings, workers.count);
  if (workers.count <= 1 || convert_in_parallel(run, &workers) == PARALLEL_NOT_RUN) {
    SourceBefore source_before;
    for (run->frame = run->settings.first_frame; run->frame < run->settings.end_frame; ++run->frame) {
      if (!convert_one_frame(run, &files, &source_before)) break;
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
      run.output = choose_output(run.settings);
      if (start_up(&run)) {
        if (graphics_on == 0) {
          print_banner();
          std::printf("\nCreating Velloscope file: %s", output_name.c_str());
        }
        convert_all(&run);
        remove_frame_zero();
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
