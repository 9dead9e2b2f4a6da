// The run from start-up to the end, owned by zorvex_main: the frame loop,
// frame 0 on disk, the ring frame, and one place that turns the way the run
// ended into the exit status.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/frame_display.h"
#include "driver/frame_pipeline.h"
#include "driver/run_settings.h"
#include "fli/fli_writer.h"
#include "memory/raster.h"
#include "picture/picture_reader.h"

constexpr const char* FRAME_ZERO_FILE = "frame1$$.tmp";

// Everything a run holds from its start to its end.
struct Run {
  RunSettings settings;
  FrameSize size = FLI_FRAME;    // every frame of the animation
  std::string start_directory;
  Raster* previous_frame = nullptr;
  const ColourForms* forms = nullptr;   // the colour steps' form, chosen once
  FrameState state;              // what each frame hands on to the next
  PictureReader reader;
  FliWriter fli;
  bool fli_open = false;
  Palette animation_palette{};   // /G: the one palette, chosen before the frame loop
  Palette8 animation_palette8{};  // /G with an FLC: its 8-bit entries
  bool colour_pass = false;      // /G: the first pass, which gathers the colours
  FrameDisplay display;          // used while the graphics display is on
  int16_t frame = 0;             // the frame being made
  std::size_t next_list_name = 0;   // list form: the next of settings.list_names
  bool succeeded = false;        // the ring frame is written and the file closed
  bool workers_short_said = false;   // the line about threads that could not start, said once a run
  // flc: an 8-bit palette file (/P) as it stands, which an FLC carries and
  // its pixels are fitted to; read once before the frames.
  Palette8 file_palette8{};
  bool file_palette8_read = false;
};

// The frame as the status line counts it: from 1 in the list form, as
// numbered in the numbered form (whose frame 0 is the one before the first).
struct FrameCount {
  int shown;
  int total;
};
FrameCount frame_count(const RunSettings& settings, int16_t frame);

// ---- the steps that the frame loops share, one frame at a time or side by side
// The picture of run->frame: built from the prefix, or the next name of the
// list that still opens (one that has gone since it was counted is skipped,
// and the list then ends a picture short).
int next_frame_name(Run* run, std::string& frame_name);
// What the stages of a frame are told.
FrameSettings frame_settings(const Run& run, int16_t frame);
// A frame as the animation holds it, built ahead of its writing (by a
// worker); its bytes from the arena, freed by whoever holds it.
struct BuiltFrame {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
};
// The finished frame (upright, its palette set) written as run->frame of
// the animation, with a compression buffer of its own. built: the frame as
// build_frame_ahead made it (none: built here); first_built: the first
// frame's, which the file is created with at the second frame.
int write_converted_frame(Run* run, const Raster* frame, const BuiltFrame& built = {},
                          const BuiltFrame& first_built = {});
// The frame built as the animation holds it: the first frame (old_frame
// null) whole, any other as the change from old_frame. Only reads the run.
int build_frame_ahead(const Run& run, const Raster* old_frame, const Raster* frame, BuiltFrame* built);
// The threads that work on frames: /J, or one for each usable processor;
// never more than the frames, and one on the graphics display.
int frame_workers(const RunSettings& settings);

enum class RunEnd { refused, failed, succeeded };

// The whole program; returns the exit status.
int zorvex_main(int argc, char** argv);

int start_up(Run* run);
void convert_all(Run* run);
// Puts away what the run set up, in reverse order; safe to call twice.
void shut_down(Run* run);
// Commits or discards the animation, says so, and gives the exit status:
// 0 success, 2 refused, 128 + n after signal n, 1 otherwise.
int finish_run(RunEnd end, const std::string& output_name);

// Shuts the run down on every way out of its scope.
class RunGuard {
 public:
  explicit RunGuard(Run* run) : run_(run) {}
  ~RunGuard() { shut_down(run_); }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  Run* run_;
};
