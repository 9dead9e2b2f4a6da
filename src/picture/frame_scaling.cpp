/*
 * Resamples a picture to a new size in two separable passes, with the component files on disk
 * carrying the samples from one to the other. The pass along x reads the picture line by line and
 * appends each component's resampled line to its own file; the pass along y loads one component
 * whole, resamples its columns into a scratch raster and writes the result over the same file. The
 * x pass must therefore finish first, and both need the same rounding, since it decides whether
 * colour samples between them take one byte or two. A stop or a failure comes back as 0.
 */
#include "picture/frame_scaling.h"

#include <algorithm>
#include <cstdio>

#include "files/file_layer.h"
#include "memory/arena.h"
#include "picture/resample.h"

namespace {

void show_counter(const StageHooks& hooks, int value, int total) {
  if (!hooks.observer) return;
  char text[40];
  std::snprintf(text, sizeof text, "%3d of %d", value, total);
  hooks.show_progress(10, text);
}

// out_line: room for a fine line (two bytes a sample).
// What the pass along x does to each picture line.
struct LineScaling {
  int components;
  int16_t target_width;
  // With `once` the colours leave the x pass as two-byte samples and come down to bytes in the y
  // pass; otherwise each sample is written as one byte.
  SampleRounding rounding;
};

// One picture line read serves every component, and each output line is appended to its stream, so
// the files keep the reader's line order. Returns 0 on a stop, a failed read or a short write,
// leaving the streams for the caller to close.
int scale_lines(PictureReader* reader, ComponentFiles* files, const LineScaling& scaling, uint8_t* out_line,
                const StageHooks& hooks) {
  const int components = scaling.components;
  const int16_t target_width = scaling.target_width;
  const SampleRounding rounding = scaling.rounding;
  const bool rounded = rounding != SampleRounding::truncated;
  const int16_t width = picture_width(*reader);
  const int16_t height = picture_height(*reader);
  ResamplePlan plan;
  resample_plan(&plan, width, target_width);
  ResamplePlan rounded_plan;   // the colours', when they round; alpha never does
  if (rounded) resample_plan(&rounded_plan, width, target_width, true);
  for (int16_t i = 0; i < height; ++i) {
    if (i % 10 == 0) {
      show_counter(hooks, i, height);
      if (hooks.progress.stopped()) return 0;
    }
    if (!read_picture_line(reader)) return 0;
    for (int c = 0; c < components; ++c) {
      const uint8_t* line = c == ALPHA_COMPONENT ? picture_alpha_line(reader) : picture_component_line(*reader, c);
      const bool colour = c != ALPHA_COMPONENT;
      const bool fine = colour && rounding == SampleRounding::once;
      if (fine) {
        resample_fine_line(rounded_plan, line, reinterpret_cast<uint16_t*>(out_line));
      } else {
        resample_planned(rounded && colour ? rounded_plan : plan, line, out_line);
      }
      // At most 4,096 samples of two bytes: a write's count holds it.
      const auto bytes = static_cast<int16_t>(target_width * (fine ? 2 : 1));
      // A full disk would otherwise end the run without a word.
      if (buffered_write(&files->streams[c], out_line, bytes) < bytes) {
        report_truncated(component_names[c]);
        return 0;
      }
    }
  }
  return 1;
}

// One component's columns, resampled from the block read whole into the
// scratch raster; the cancel check comes after every tenth column. The
// columns are resampled along rows, sixteen at a time: a check's strip of
// columns is worked out with the rest of its group of sixteen, so the work
// runs at most fifteen columns ahead of the checks.
constexpr int32_t COLUMN_GROUP = 16;

int scale_columns(const uint8_t* block, Raster* scratch, uint8_t* column, uint8_t* out_column,
                  const ColumnScaling& scaling, const StageHooks& hooks) {
  const int16_t target_width = scaling.width;
  ResamplePlan plan;
  // Only `per_pass` rounds here: `once` goes to scale_fine_component instead, and `truncated`
  // takes the plain plan.
  resample_plan(&plan, scaling.picture_height, scaling.target_height, scaling.rounding == SampleRounding::per_pass);
  int32_t done = 0;   // columns 0 to done - 1 are resampled
  for (int32_t x = 0; x < target_width;) {
    // At width 320, x = 0 gives checked 0 and strip_end 1, and columns 0 to 15 are worked out.
    // Then x = 1 gives checked 10 and strip_end 11, already covered by done = 16, so only the
    // check runs. Next, x = 11 gives strip_end 21 and columns 16 to 31 follow.
    const int32_t checked = (x + 9) / 10 * 10;   // the next column followed by a check
    const int32_t strip_end = std::min<int32_t>(checked + 1, target_width);
    if (strip_end > done) {
      const int32_t group_end =
          std::min<int32_t>((strip_end + COLUMN_GROUP - 1) / COLUMN_GROUP * COLUMN_GROUP, target_width);
      resample_columns(plan, block, target_width, target_width, scratch->pixels, scratch->bytes_per_row, done,
                       group_end, column, out_column);
      done = group_end;
    }
    x = strip_end;
    // The last strip may end at the picture's edge with no check: at width 320, x = 311 gives
    // checked 320, which is no column.
    if (checked < target_width) {
      if (hooks.observer) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d", static_cast<int>(checked));
        hooks.show_progress(10, text);
      }
      if (hooks.progress.stopped()) return 0;
    }
  }
  return 1;
}

}  // namespace

int scale_along_x(PictureReader* reader, ComponentFiles* files, int components, int16_t target_width,
                  const StageHooks& hooks, SampleRounding rounding) {
  if (!reader->source) return 0;   // nothing open
  if (hooks.observer) {
    hooks.observer->frame_status();
    hooks.observer->progress_line(0, " Scaling along X");
  }
  if (!rewind_picture(reader)) return 0;
  // Sized for two-byte samples whatever the rounding; arena blocks start on 16-byte boundaries, so
  // the line can also be used as uint16_t.
  auto* out_line = static_cast<uint8_t*>(Lbegmem(static_cast<uint32_t>(target_width) * sizeof(uint16_t)));
  if (!out_line) return 0;
  // On failure the streams are already closed again, so only the line buffer is left to release.
  if (!create_component_files(files, components)) {
    arena_free(out_line);
    return 0;
  }
  const int result = scale_lines(reader, files, {components, target_width, rounding}, out_line, hooks);
  // Closed on failure as well as success; the y pass opens the files anew by path.
  close_component_files(files);
  arena_free(out_line);
  return result;
}

// Stops at the first component that fails; those before it have already been rewritten at the
// target height.
int scale_along_y(const ComponentFiles& files, int components, const ColumnScaling& scaling, const StageHooks& hooks) {
  for (int c = 0; c < components; ++c) {
    if (hooks.observer) {
      char title[40];
      std::snprintf(title, sizeof title, "Y-scale %s component", component_names[c]);
      hooks.show_progress(0, title);
      show_counter(hooks, 0, scaling.width);
    }
    ColumnScaling component = scaling;
    // The x pass writes alpha as plain bytes under every rounding. Read as fine samples, a 320 x
    // 480 alpha file of 153,600 bytes would be expected to hold 307,200 and be reported as
    // truncated.
    if (c == ALPHA_COMPONENT) component.rounding = SampleRounding::truncated;
    if (!scale_component_along_y(files, c, component, hooks)) return 0;
  }
  return 1;
}

namespace {

// The fine samples of the pass along rows, down the columns into bytes,
// the stop looked at after every tenth row.
int scale_fine_component(const ComponentFiles& files, int component, const ColumnScaling& scaling,
                         const StageHooks& hooks) {
  const int16_t target_width = scaling.width, picture_height = scaling.picture_height;
  const int16_t target_height = scaling.target_height;
  const uint32_t samples = static_cast<uint32_t>(target_width) * static_cast<uint32_t>(picture_height);
  auto* block = static_cast<uint16_t*>(Lbegmem(samples * sizeof(uint16_t)));
  if (!block) return 0;
  Raster* scratch = raster_create(target_width, target_height, 0, 0);
  // Null as well when scratch is null, so the one test of sums below covers both.
  auto* sums = scratch ? static_cast<uint64_t*>(Lbegmem(static_cast<uint32_t>(target_width) * sizeof(uint64_t))) : nullptr;
  int result = 0;
  if (sums && read_component_file(files, component, reinterpret_cast<uint8_t*>(block), samples * sizeof(uint16_t))) {
    ResamplePlan plan;
    resample_plan(&plan, picture_height, target_height, true);
    result = 1;
    for (int32_t i = 0; i < target_height && result; ++i) {
      // Clearing result ends the loop and skips the write, so the component file keeps its
      // two-byte samples.
      if (i % 10 == 0 && hooks.progress.stopped()) result = 0;
      resample_fine_row(plan, i, block, target_width, sums, scratch->pixels + static_cast<int64_t>(i) * scratch->bytes_per_row);
    }
    if (result)
      result = write_component_file(files, component, scratch->pixels,
                                    static_cast<uint32_t>(target_width) * static_cast<uint32_t>(target_height));
    if (result && hooks.observer) hooks.observer->show_tiled(*scratch);
  }
  arena_free_if_set(sums);
  raster_free(scratch);
  arena_free(block);
  return result;
}

}  // namespace

int scale_component_along_y(const ComponentFiles& files, int component, const ColumnScaling& scaling,
                            const StageHooks& hooks) {
  if (scaling.rounding == SampleRounding::once) return scale_fine_component(files, component, scaling, hooks);
  const int16_t target_width = scaling.width, picture_height = scaling.picture_height;
  const int16_t target_height = scaling.target_height;
  const uint32_t block_size = static_cast<uint32_t>(target_width) * static_cast<uint32_t>(picture_height);
  auto* block = static_cast<uint8_t*>(Lbegmem(block_size));
  if (!block) return 0;
  Raster* scratch = raster_create(target_width, target_height, 0, 0);
  if (!scratch) {
    arena_free(block);
    return 0;
  }
  auto* column = static_cast<uint8_t*>(begmem(static_cast<uint16_t>(picture_height)));
  // Asked for only once column is there, so a non-null out_column vouches for both.
  auto* out_column = column ? static_cast<uint8_t*>(begmem(static_cast<uint16_t>(target_height))) : nullptr;
  int result = 0;
  if (out_column && read_component_file(files, component, block, block_size) &&
      scale_columns(block, scratch, column, out_column, scaling, hooks)) {
    // Written as one run of width x height bytes, which relies on the scratch rows following each
    // other without padding.
    result = write_component_file(files, component, scratch->pixels,
                                  static_cast<uint32_t>(target_width) * static_cast<uint32_t>(target_height));
    if (hooks.observer) hooks.observer->show_tiled(*scratch);
  }
  arena_free_if_set(out_column);
  arena_free_if_set(column);
  arena_free(block);
  raster_free(scratch);
  return result;
}

// Swaps row k with row height - 1 - k, whole rows of bytes_per_row at a time. With an odd height
// the middle row stays put: for 5 rows, k runs over 0 and 1 and row 2 is untouched.
void flip_rows(Raster* raster) {
  if (!raster) return;
  const int32_t row = raster->bytes_per_row;
  for (int32_t k = 0; k < raster->height / 2; ++k) {
    uint8_t* top = raster->pixels + k * row;
    uint8_t* bottom = raster->pixels + (raster->height - 1 - k) * row;
    std::swap_ranges(top, top + row, bottom);
  }
}
