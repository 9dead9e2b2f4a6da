// One frame's way, the same whoever runs it: its job (number, picture
// name, settings); what is made from its picture alone (make_frame: the
// picture resampled, its colours chosen, its palette laid over the one
// before, its pixels fitted with a guess of the dither carry); what is
// settled against the frame before (settle_frame: the carry put right, the
// rows turned upright, a quality frame's entries matched, the frame built
// as the animation holds it); then its writing (frame_steps.h).
//
// Two executors make exactly these calls: the inline run, one frame after
// the other on the calling thread (/J1, /V, no thread started, the web
// page's one thread), and the worker pool (parallel_run.h), frames side by
// side. A frame sees the frame before only through FrameBefore, which the
// inline run answers at once and the pool by waiting; what differs besides
// (the pool's share of the work budget, the display of /V) is FrameHooks.
#pragma once
#include <cstdint>
#include <string>

#include "colour/fitting.h"
#include "colour/rgb.h"
#include "colour/weighted_histogram.h"
#include "driver/frame_quality.h"
#include "driver/frame_settings.h"
#include "driver/frame_source.h"
#include "driver/output_format.h"
#include "memory/raster.h"
#include "picture/component_files.h"
#include "picture/frame_observer.h"
#include "picture/picture_reader.h"

// What a frame is to be.
struct FrameJob {
  int16_t frame = 0;
  std::string name;             // its picture's (none for a clip's frame)
  FrameSettings settings;
  bool colour_pass = false;     // /G's first pass: only the picture's colours are gathered
};

// What a frame is worked with: the run's source and output, the executor's
// reader and component files (a worker's own).
struct FrameTools {
  FrameSource* source = nullptr;
  const Output* output = nullptr;
  PictureReader* reader = nullptr;
  ComponentFiles* files = nullptr;
};

// What make_frame makes of the picture, for settle_frame.
struct MadeFrame {
  MadeFrame() = default;
  ~MadeFrame() { raster_free(fitted); }
  MadeFrame(const MadeFrame&) = delete;
  MadeFrame& operator=(const MadeFrame&) = delete;

  Raster* fitted = nullptr;     // rows in the file's line order, its palette set
  Palette palette{};            // the frame's: its choice over the palette before
  bool bottom_up = false;       // the picture's rows came bottom first
  bool with_alpha = false;
  DitherCarry carry_in;         // /D: the incoming error it was fitted with, a guess
  DitherCarry carry_out;        // what that guess leaves
  ComponentPlanes planes;       // kept for putting the start right (/D) or matching (/Q)
  ColourList colours;           // the colour pass: the picture's colours and their counts
};

// A frame as the animation holds it, built ahead of its writing; its
// bytes from the arena, freed by whoever holds it.
struct BuiltFrame {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

// The frame settled against the one before: what the next frame and the
// writer read.
struct SettledFrame {
  SettledFrame() = default;
  ~SettledFrame();
  SettledFrame(const SettledFrame&) = delete;
  SettledFrame& operator=(const SettledFrame&) = delete;

  Raster* frame = nullptr;      // final: upright, its palette set
  Palette palette{};            // the palette the next frame's choice goes over
  DitherCarry carry_out;        // /D: the error it leaves the next frame
  BuiltFrame built;
  // Its components, kept where the next frame holds its still areas by
  // them (/Q /D): rows in the file's line order, upside down from the
  // frame's where planes_bottom_up.
  ComponentPlanes planes;
  bool planes_bottom_up = false;
};

// The frame before as settle_frame reads it.
struct SettledView {
  const Raster* frame = nullptr;          // null before the first frame
  DitherCarry carry;                      // the error it leaves (/D)
  FittedComponents components;            // its components, where kept (/Q /D)
};

// The frame before, as a frame sees it. Inline it answers at once; in the
// pool it waits until the frame before has got that far.
class FrameBefore {
 public:
  virtual ~FrameBefore() = default;
  // The incoming dither error to fit with now, and whether it is the true
  // one (inline) or a guess put right later (the pool's zero).
  virtual bool carry_guess(DitherCarry* carry) = 0;
  // The palette the frame before leaves (before the first frame: the run's);
  // false when that frame failed or the pass stops.
  virtual bool palette(Rgb* previous) = 0;
  // The frame before as settled (its frame null before the first frame);
  // false when it failed or the pass stops.
  virtual bool settled(SettledView* view) = 0;
};

// What the executor does beside a frame's stages; every call has a default
// that does nothing.
class FrameHooks {
 public:
  virtual ~FrameHooks() = default;
  virtual StageHooks stage() = 0;          // progress and the observer the stages report to
  // Before the picture opens, and once its components are at frame size:
  // the pool's share of what the pictures under way may take.
  virtual bool hold_share(const FrameJob&) { return true; }
  virtual void share_done() {}
  virtual void status(const FrameJob& job) = 0;   // the frame's status line
  // The display of /V: the palette with the reading's grey ramp (at the
  // open and between the passes of the resampling), the preview, the
  // fitted frame's palette.
  virtual void show_grey_ramp(bool between_passes) { (void)between_passes; }
  virtual void show_preview(const Raster&) {}
  virtual void show_palette(const Rgb*) {}
  // The pool's handing on: the frame's palette, then its final pixels and
  // carry, known to the next frame.
  virtual void palette_known(const Rgb*) {}
  virtual void final_known() {}
};

// Whether the frame's alpha travels with its colours: transparent pixels
// are asked for (/T) and the picture has alpha.
bool frame_has_alpha(const PictureReader& reader, const FrameSettings& settings);

// The job's picture opened, its status line out, its preview read, then
// resampled into the component files; then its colours gathered (the
// colour pass), or its colours chosen, laid over the palette before, and
// its pixels fitted. The component files are gone afterwards, whatever
// happened; the picture is closed.
int make_frame(const FrameJob& job, const FrameTools& tools, FrameHooks* hooks, FrameBefore* before,
               MadeFrame* made);

// The made frame settled against the frame before into *settled (its
// raster taken over from *made): in frame order, as the chain goes.
int settle_frame(const FrameJob& job, const FrameTools& tools, FrameHooks* hooks, FrameBefore* before,
                 MadeFrame* made, SettledFrame* settled);

// What a settled frame shows the frame after it.
void settled_view(const SettledFrame& settled, SettledView* view);

// ---- the parts, for the tests ----------------------------------------------

// The frame's palette: the grey ramp that the reading of its picture
// writes, then its choice, over the palette of the frame before.
void palette_after(const PaletteChoice& choice, const Rgb* previous, Rgb* palette);
// Whether palette_after reads the previous palette at all: some entry above
// the grey ramp is left unchosen.
bool palette_needs_previous(const PaletteChoice& choice);
