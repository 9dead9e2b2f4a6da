#include "driver/inline_run.h"

#include <cstring>
#include <memory>

#include "colour/palette_select.h"
#include "display/video.h"
#include "driver/cancel_check.h"
#include "driver/frame_pipeline.h"
#include "driver/frame_steps.h"
#include "ui/messages.h"

namespace {

// The frame before is the one settled last, at hand: every answer is at
// once, and the dither carry is the true one from the start.
class FrameBeforeAtHand final : public FrameBefore {
 public:
  FrameBeforeAtHand(const Rgb* chain_start, DitherCarry carry_start) : carry_start_(carry_start) {
    std::memcpy(chain_start_, chain_start, PALETTE_BYTES);
  }
  void follow(const SettledFrame* settled) { previous_ = settled; }
  const Rgb* palette_before() const { return previous_ ? previous_->palette : chain_start_; }

  bool carry_guess(DitherCarry* carry) override {
    *carry = previous_ ? previous_->carry_out : carry_start_;
    return true;
  }
  bool palette(Rgb* previous) override {
    std::memcpy(previous, palette_before(), PALETTE_BYTES);
    return true;
  }
  bool settled(SettledView* view) override {
    *view = SettledView{};
    view->carry = carry_start_;
    if (previous_) settled_view(*previous_, view);
    return true;
  }

 private:
  Palette chain_start_{};
  DitherCarry carry_start_;
  const SettledFrame* previous_ = nullptr;
};

// The status line on the console or the display, and the display's view
// of the frame's work (/V): the palette as the frame's reading and its
// choice change it, from the one the frame before left.
class InlineHooks final : public FrameHooks {
 public:
  InlineHooks(Run* run, FrameDisplay* display) : run_(run), display_(display) {}
  void start_frame(const Rgb* palette_before) { std::memcpy(shown_, palette_before, PALETTE_BYTES); }

  StageHooks stage() override { return {run_progress(), display_}; }
  void status(const FrameJob& job) override {
    const FrameCount count = run_->source->count(job.frame);
    run_->display.set_frame(count.shown, count.total, job.colour_pass);
    draw_frame_status(count.shown, count.total, job.colour_pass);
  }
  void show_grey_ramp(bool between_passes) override {
    if (!display_) return;
    set_grey_ramp(shown_);
    // The order decides which colours the interface's greys end up with.
    if (between_passes) {
      display_->pick_colours(shown_);
      display_->show_palette(shown_);
    } else {
      display_->show_palette(shown_);
      display_->pick_colours(shown_);
    }
  }
  void show_preview(const Raster& preview) override {
    if (display_) display_->show_tiled(preview);
  }
  void show_palette(const Rgb* palette) override {
    if (display_) display_->show_palette(palette);
  }

 private:
  Run* run_;
  FrameDisplay* display_;
  Palette shown_{};
};

FrameDisplay* display_of(Run* run) { return graphics_on ? &run->display : nullptr; }

FrameJob job_of(const Run& run, int16_t frame, bool colour_pass) {
  FrameJob job;
  job.frame = frame;
  job.settings = frame_settings(run, frame);
  job.colour_pass = colour_pass;
  return job;
}

}  // namespace

int convert_inline(Run* run, ComponentFiles* files) {
  InlineHooks hooks(run, display_of(run));
  FrameBeforeAtHand before(run->state.palette, run->state.carry);
  const FrameTools tools{run->source.get(), &run->output, &run->reader, files};
  const int16_t first = run->settings.first_frame;
  // The frame before is kept until this one is written: the second frame
  // writes the first one's bytes too.
  std::unique_ptr<SettledFrame> previous;
  for (int16_t frame = first; frame < run->settings.end_frame; ++frame) {
    FrameJob job = job_of(*run, frame, false);
    if (!run->source->name(frame, &job.name)) return 0;
    hooks.start_frame(before.palette_before());
    MadeFrame made;
    auto settled = std::make_unique<SettledFrame>();
    if (!make_frame(job, tools, &hooks, &before, &made) ||
        !settle_frame(job, tools, &hooks, &before, &made, settled.get()))
      return 0;
    const BuiltFrame first_built = frame == first + 1 ? previous->built : BuiltFrame{};
    if (!write_settled_frame(run, frame, *settled, first_built)) return 0;
    previous = std::move(settled);
    before.follow(previous.get());
  }
  return 1;
}

int gather_inline(Run* run, ComponentFiles* files, AnimationHistogram* histogram) {
  InlineHooks hooks(run, display_of(run));
  FrameBeforeAtHand before(run->state.palette, run->state.carry);
  const FrameTools tools{run->source.get(), &run->output, &run->reader, files};
  for (int16_t frame = run->settings.first_frame; frame < run->settings.end_frame; ++frame) {
    FrameJob job = job_of(*run, frame, true);
    if (!run->source->name(frame, &job.name)) return 0;
    hooks.start_frame(run->state.palette);
    MadeFrame made;
    if (!make_frame(job, tools, &hooks, &before, &made)) return 0;
    histogram->add(made.colours);
  }
  return 1;
}
