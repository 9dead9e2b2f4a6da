// From the loaded picture to the finished 320 x 200 frame. Resampling is
// separable and goes through the component files on disk, so the true-colour
// picture is never held whole: the horizontal pass keeps one picture line,
// the vertical pass one component at 320 x picture height bytes. With
// transparent pixels asked for (/T) and a picture that has alpha, the alpha
// travels as a fourth component, resampled like the colours.
#include "picture/frame_pipeline.h"

#include <algorithm>
#include <cstdio>

#include "colour/fitting.h"
#include "colour/palette_select.h"
#include "display/video.h"
#include "files/file_layer.h"
#include "driver/driver.h"
#include "driver/run_settings.h"
#include "memory/arena.h"
#include "memory/blocks.h"
#include "picture/component_files.h"
#include "picture/picture_display.h"
#include "picture/resample.h"
#include "picture/targa_reader.h"
#include "ui/messages.h"

namespace {

void show_counter(const char* format, int value, int total) {
  if (!graphics_on) return;
  char text[40];
  std::snprintf(text, sizeof text, format, value, total);
  show_progress_line(10, text);
  draw_frame_status();
}

int frame_components() { return frame_has_alpha() ? MAX_COMPONENTS : COLOUR_COMPONENTS; }

// Every picture line, each component resampled to the frame width and
// appended to its component file.
int scale_lines(uint8_t* out_line, int16_t target_width, int components) {
  const int16_t width = targa_width();
  const int16_t height = targa_height();
  ResamplePlan plan;
  resample_plan(&plan, width, target_width);
  for (int16_t i = 0; i < height; ++i) {
    if (i % 10 == 0) {
      show_counter("%3d of %d", i, height);
      if (cancel_check()) return 0;
    }
    if (!read_targa_line()) return 0;
    for (int c = 0; c < components; ++c) {
      resample_planned(plan, c == ALPHA_COMPONENT ? targa_alpha_line() : targa_component_line(c), out_line);
      // A full disk would otherwise end the run without a word.
      if (buffered_write(&component_streams[c], out_line, target_width) < target_width) {
        report_truncated(component_names[c]);
        return 0;
      }
    }
  }
  return 1;
}

// The animation's one palette (/G) is taken whole, so that no frame after
// the first needs a colour chunk.
int choose_frame_palette(int16_t width, int16_t height, const Rgb* animation_palette, bool with_alpha) {
  if (animation_palette) {
    move_bytes(animation_palette, working_palette, PALETTE_BYTES);
    return 1;
  }
  if (run_settings.palette_option) return read_palette_file(working_palette);
  return make_histogram(width, height, working_palette, &run_settings.palette_rules, with_alpha);
}

int fit_frame(int16_t width, int16_t height, bool with_alpha) {
  if (!open_component_files(with_alpha ? MAX_COMPONENTS : COLOUR_COMPONENTS)) return 0;
  if (!open_fit_cache()) {
    close_component_files();
    return 0;
  }
  const int fitted = fit_to_palette(width, height, &run_settings.palette_rules, with_alpha);
  close_fit_cache();
  close_component_files();
  if (!fitted) {
    raster_free(current_picture);
    current_picture = nullptr;
    return 0;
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
                  int16_t target_width, int16_t picture_height, int16_t target_height) {
  ResamplePlan plan;
  resample_plan(&plan, picture_height, target_height);
  int32_t done = 0;   // columns 0 to done - 1 are resampled
  for (int32_t x = 0; x < target_width;) {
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
    if (checked < target_width) {
      if (graphics_on) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d", static_cast<int>(checked));
        show_progress_line(10, text);
        draw_frame_status();
      }
      if (cancel_check()) return 0;
    }
  }
  return 1;
}

}  // namespace

int frame_has_alpha() { return run_settings.palette_rules.transparent >= 0 && targa_has_alpha(); }

int convert_frame(const Rgb* animation_palette) {
  int result = scale_along_x(FRAME_WIDTH) && scale_along_y(targa_height(), FRAME_WIDTH, FRAME_HEIGHT) &&
               colour_frame(FRAME_WIDTH, FRAME_HEIGHT, animation_palette);
  if (result) {
    if (targa_bottom_up()) flip_rows(current_picture);
    show_tiled(current_picture);
  }
  delete_component_files();
  return result;
}

int gather_frame_colours(uint8_t* colour_union) {
  const int result = scale_along_x(FRAME_WIDTH) && scale_along_y(targa_height(), FRAME_WIDTH, FRAME_HEIGHT) &&
                     colour_union_add(colour_union, FRAME_WIDTH, FRAME_HEIGHT, frame_has_alpha());
  delete_component_files();
  return result;
}

int scale_along_x(int16_t target_width) {
  if (!targa_is_open()) return 0;
  raster_free(current_picture);
  current_picture = nullptr;
  if (graphics_on) {
    draw_frame_status();
    show_progress_line(0, " Scaling along X");
  }
  if (!rewind_targa()) return 0;
  auto* out_line = static_cast<uint8_t*>(begmem(static_cast<uint16_t>(target_width)));
  if (!out_line) return 0;
  const int components = frame_components();
  if (!create_component_files(components)) {
    arena_free(out_line);
    return 0;
  }
  const int result = scale_lines(out_line, target_width, components);
  close_component_files();
  arena_free(out_line);
  return result;
}

int scale_along_y(int16_t picture_height, int16_t target_width, int16_t target_height) {
  set_grey_ramp();
  pick_ui_colours();
  upload_palette();
  if (picture_height != target_height) {
    for (int c = 0; c < frame_components(); ++c) {
      if (graphics_on) {
        char title[40];
        std::snprintf(title, sizeof title, "Y-scale %s component", component_names[c]);
        show_progress_line(0, title);
        draw_frame_status();
        show_counter("%3d of %d", 0, target_width);
      }
      if (!scale_component_along_y(c, target_width, picture_height, target_height)) return 0;
    }
  }
  return 1;
}

int colour_frame(int16_t width, int16_t height, const Rgb* animation_palette) {
  const bool with_alpha = frame_has_alpha();
  if (!choose_frame_palette(width, height, animation_palette, with_alpha)) return 0;
  if (!fit_frame(width, height, with_alpha)) return 0;
  upload_palette();
  move_even_bytes(working_palette, current_picture->palette, PALETTE_BYTES);
  return 1;
}

int scale_component_along_y(int component, int16_t target_width, int16_t picture_height,
                            int16_t target_height) {
  const uint32_t block_size = static_cast<uint32_t>(target_width) * static_cast<uint32_t>(picture_height);
  auto* block = static_cast<uint8_t*>(Lbegmem(block_size));
  if (!block) return 0;
  Raster* scratch = raster_create(target_width, target_height, 0, 0);
  if (!scratch) {
    arena_free(block);
    return 0;
  }
  auto* column = static_cast<uint8_t*>(begmem(static_cast<uint16_t>(picture_height)));
  auto* out_column = column ? static_cast<uint8_t*>(begmem(static_cast<uint16_t>(target_height))) : nullptr;
  int result = 0;
  if (out_column && read_component_file(component, block, block_size) &&
      scale_columns(block, scratch, column, out_column, target_width, picture_height, target_height)) {
    result = write_component_file(component, scratch->pixels,
                                  static_cast<uint32_t>(target_width) * static_cast<uint32_t>(target_height));
    show_tiled(scratch);
  }
  arena_free_if_set(out_column);
  arena_free_if_set(column);
  arena_free(block);
  raster_free(scratch);
  return result;
}

void set_grey_ramp() {
  for (uint8_t i = 0; i < 64; ++i) working_palette[i] = Rgb{i, i, i};
}

void flip_rows(Raster* raster) {
  if (!raster) return;
  const int32_t row = raster->bytes_per_row;
  for (int32_t k = 0; k < raster->height / 2; ++k) {
    uint8_t* top = raster->pixels + k * row;
    uint8_t* bottom = raster->pixels + (raster->height - 1 - k) * row;
    std::swap_ranges(top, top + row, bottom);
  }
}
