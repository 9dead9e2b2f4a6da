#include "driver/frame_pipeline.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "colour/palette_select.h"
#include "driver/frame_quality.h"
#include "memory/arena.h"
#include "picture/frame_scaling.h"

namespace {

int components_of(bool with_alpha) { return with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS; }


// The picture's components resampled into the component files, along x,
// then (when its height is not the frame's) along y; between the two the
// display shows the grey ramp of the picture's reading again.
int resample_picture(const FrameJob& job, const FrameTools& tools, bool with_alpha, FrameHooks* hooks) {
  const FrameSettings& settings = job.settings;
  const FrameSize size = settings.size;
  const int components = components_of(with_alpha);
  PictureReader* reader = tools.reader;
  const StageHooks stage = hooks->stage();
  free_picture_preview(reader);
  const SampleRounding rounding = sample_rounding(settings);
  if (eight_bit_components(settings)) set_picture_component_bits(reader, 8);
  if (!scale_along_x(reader, tools.files, components, size.width, stage, rounding)) return 0;
  hooks->show_grey_ramp(true);
  const int16_t height = picture_height(*reader);
  // Colours rounded once come from the pass along x in samples of 1/256.
  return (height == size.height && rounding != SampleRounding::once) ||
         scale_along_y(*tools.files, components, {size.width, height, size.height, rounding}, stage);
}

int choose_colours(ComponentFiles* files, const FrameSettings& settings, const ColourSettings& colour,
                   PaletteChoice* choice, const StageHooks& hooks) {
  // The sources are tried in a fixed order: the animation's palette, the quality quantizer, the
  // histogram, and the palette file when one is named and neither of the first two applies.
  if (settings.animation_palette) {
    // The animation's one palette is taken whole, so that no frame after
    // the first needs a colour chunk.
    std::memcpy(choice->colours, settings.animation_palette, PALETTE_BYTES);
    if (settings.animation_palette8) {
      std::memcpy(choice->colours8.data(), settings.animation_palette8, PALETTE_BYTES);
      choice->eight_bit = true;
    }
    choice->choose_first(PALETTE_ENTRIES);
    return 1;
  }
  if (quality_frames(settings)) return choose_quality_colours(files, settings, colour.with_alpha, choice, hooks);
  if (!settings.user_palette) return make_histogram(files, settings.size, colour, choice, hooks);
  PaletteFormat format = PaletteFormat::none;
  if (!read_palette_file(*settings.user_palette, choice, &format)) return 0;
  if (settings.announce_palette_format && palette_format_scaled(format)) {
    const std::string note =
        *settings.user_palette + " has values above 63: read as an 8-bit palette, each value divided by 4.";
    if (settings.notes) {
      const char* lines[] = {note.c_str(), nullptr};
      settings.notes->show(lines, false);
    } else {
      std::printf("%s\n", note.c_str());
    }
  }
  return 1;
}

// The component files fitted to the frame's palette into made->fitted (its
// rows in the file's line order, its palette set), then deleted, whatever
// happened. keep_planes: the components are also kept, for putting the
// start right (/D) or a quality frame's matching.
int fit_made_frame(const FrameJob& job, const FrameTools& tools, const PaletteChoice& choice, bool keep_planes,
                   FrameHooks* hooks, MadeFrame* made) {
  FrameSettings settings = fitting_settings(job.settings, choice);
  settings.colour.with_alpha = made->with_alpha;
  ComponentFiles* files = tools.files;
  const StageHooks stage = hooks->stage();
  const bool with_alpha = made->with_alpha;
  ComponentPlanes* keep = keep_planes ? &made->planes : nullptr;
  int result = 0;
  if (eight_bit_components(settings)) {
    // The error stays within the frame: nothing to put right afterwards.
    made->carry_out = DitherCarry{};
    result = settings.palette8
                 ? fit_frame8(files, settings, settings.palette8, &made->fitted, stage, keep)
                 : fit_frame8_to(files, settings, made->palette, &made->fitted, stage, keep);
  } else {
    FittedFrame fitted{nullptr, made->carry_in};
    result = fit_to_palette(files, made->palette, settings.size, settings.colour, &fitted, stage);
    made->fitted = fitted.frame;
    made->carry_out = fitted.carry;
    result = result &&
             (!keep || read_component_planes(*files, static_cast<uint32_t>(settings.size.pixels()),
                                             components_of(with_alpha), keep));
  }
  if (result) {
    std::memcpy(made->fitted->palette, made->palette, PALETTE_BYTES);
    if (choice.eight_bit) keep_eight_bit_entries(choice.colours8.data(), made->fitted);
  } else {
    raster_free(made->fitted);
    made->fitted = nullptr;
  }
  delete_component_files(*files);
  return result;
}

// The picture opened, its status line out and its preview read.
int open_frame_picture(const FrameJob& job, const FrameTools& tools, FrameHooks* hooks) {
  const StageHooks stage = hooks->stage();
  if (!tools.source->open(job.frame, job.name, tools.reader, stage.progress)) return 0;
  hooks->show_grey_ramp(false);
  hooks->status(job);
  if (!read_picture_preview(tools.reader, stage)) {
    close_picture(tools.reader);
    return 0;
  }
  hooks->show_preview(*picture_preview(*tools.reader));
  return 1;
}

// The frame's colours chosen, laid over the palette before and fitted;
// the component files are gone afterwards.
int colour_frame(const FrameJob& job, const FrameTools& tools, FrameHooks* hooks, FrameBefore* before,
                 MadeFrame* made) {
  ColourSettings colour = job.settings.colour;
  colour.with_alpha = made->with_alpha;
  PaletteChoice choice;
  Palette previous{};
  if (!choose_colours(tools.files, job.settings, colour, &choice, hooks->stage()) ||
      (palette_needs_previous(choice) && !before->palette(previous))) {
    delete_component_files(*tools.files);
    return 0;
  }
  palette_after(choice, previous, made->palette);
  hooks->palette_known(made->palette);
  // A guessed carry is put right from the components once the true one is known.
  const bool carry_known = before->carry_guess(&made->carry_in);
  const bool keep_planes = quality_frames(job.settings) || (job.settings.colour.dither && !carry_known);
  if (!fit_made_frame(job, tools, choice, keep_planes, hooks, made)) return 0;
  hooks->show_palette(made->palette);
  return 1;
}

// The frame built as the animation holds it: the first frame (old_frame
// null) whole, any other as the change from old_frame.
int build_frame(const Output& output, const Raster* old_frame, const Raster* frame, BuiltFrame* built) {
  auto* buffer = static_cast<uint8_t*>(Lbegmem(animation_buffer_bytes(output.format, output.size)));
  if (!buffer) {
    report_message("Can't allocate compression buffer");
    return 0;
  }
  const OutputPalette new_palette(output, *frame);
  const FramePicture after{frame->pixels, new_palette.bytes()};
  uint32_t size;
  if (old_frame) {
    const OutputPalette old_palette(output, *old_frame);
    size = build_animation_frame(output.format, buffer, output.size,
                                 {{old_frame->pixels, old_palette.bytes()}, after, FrameForm::change});
  } else {
    size = build_animation_frame(output.format, buffer, output.size, {{}, after, FrameForm::whole});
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

}  // namespace

SettledFrame::~SettledFrame() {
  raster_free(frame);
  arena_free_if_set(built.bytes);
}

bool frame_has_alpha(const PictureReader& reader, const FrameSettings& settings) {
  return settings.colour.rules && settings.colour.rules->transparent >= 0 && picture_has_alpha(reader);
}

int make_frame(const FrameJob& job, const FrameTools& tools, FrameHooks* hooks, FrameBefore* before,
               MadeFrame* made) {
  if (!hooks->hold_share(job)) return 0;
  if (!open_frame_picture(job, tools, hooks)) return 0;
  PictureReader* reader = tools.reader;
  made->with_alpha = frame_has_alpha(*reader, job.settings);
  made->bottom_up = picture_bottom_up(*reader) != 0;
  int result = resample_picture(job, tools, made->with_alpha, hooks);
  if (result && job.colour_pass) result = frame_colours_of(tools.files, job.settings, made->with_alpha, &made->colours);
  close_picture(reader);
  // The components are at frame size now: what is left is alike for every
  // picture, and a wait for the frame before holds no share.
  hooks->share_done();
  if (!result || job.colour_pass) {
    delete_component_files(*tools.files);
    return result;
  }
  return colour_frame(job, tools, hooks, before, made);
}

int settle_frame(const FrameJob& job, const FrameTools& tools, FrameHooks* hooks, FrameBefore* before,
                 MadeFrame* made, SettledFrame* settled) {
  const FrameSettings& settings = job.settings;
  // The frame before, settled, asked for once and only when first needed.
  SettledView view;
  bool have_before = false;
  auto frame_before = [&] { return have_before || (have_before = before->settled(&view)); };
  settled->carry_out = made->carry_out;
  if (settings.colour.dither && !eight_bit_components(settings)) {
    // Fitted with a guess of the incoming error: its start put right with
    // the true one (nothing to do when the guess was the truth).
    if (!frame_before()) return 0;
    ColourSettings colour = settings.colour;
    colour.with_alpha = made->with_alpha;
    if (refit_with_true_carry(made->planes.plane, made->palette, colour, {made->carry_in, view.carry}, made->fitted,
                              &settled->carry_out) < 0)
      return 0;
  }
  settled->frame = made->fitted;
  made->fitted = nullptr;
  if (made->bottom_up) flip_rows(settled->frame);
  const StageHooks stage = hooks->stage();
  if (stage.observer) stage.observer->show_tiled(*settled->frame);
  std::memcpy(settled->palette, made->palette, PALETTE_BYTES);
  if (quality_frames(settings)) {
    // Its entries matched to the final palette of the frame before, in
    // frame order as the chain goes.
    // The palette the next frame's choice goes over stays the one chosen,
    // as a frame's palette chain always went.
    if (!frame_before()) return 0;
    if (!match_quality_frame(settings, view.frame, settled->frame, {&made->planes, made->bottom_up}, view.components))
      return 0;
  }
  if (keeps_source_for_next(settings)) {
    std::swap(settled->planes.plane, made->planes.plane);
    settled->planes_bottom_up = made->bottom_up;
  }
  hooks->final_known();
  return frame_before() && build_frame(*tools.output, view.frame, settled->frame, &settled->built);
}

void settled_view(const SettledFrame& settled, SettledView* view) {
  view->frame = settled.frame;
  view->carry = settled.carry_out;
  view->components = {settled.planes.plane[0] ? &settled.planes : nullptr, settled.planes_bottom_up};
}

void palette_after(const PaletteChoice& choice, const Rgb* previous, Rgb* palette) {
  // Gives the palette that convert_frame would have reached in state->palette, by the same steps
  // in the same order: the previous frame's colours, the ramp over them, then the chosen entries.
  std::memcpy(palette, previous, PALETTE_BYTES);
  set_grey_ramp(palette);
  overlay_choice(choice, palette);
}

bool palette_needs_previous(const PaletteChoice& choice) {
  // Unchosen entries inside the ramp do not matter, as palette_after fills them alike for any
  // previous palette. An unchosen entry above it shows the previous frame's colour, so that
  // palette must be known first. When the whole palette is chosen the answer is false.
  for (int i = GREY_RAMP_ENTRIES; i < PALETTE_ENTRIES; ++i)
    if (!choice.chosen[i]) return true;
  return false;
}
