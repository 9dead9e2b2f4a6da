/*
 * Keeps a single PNG picture open in file-level state and its grey preview in the global
 * current_picture. A load drops the previous picture, opens the new one and reads all its rows
 * into the preview; the accessors then serve a second reading, which has to begin with a rewind. A
 * failure while loading leaves neither a picture nor a preview.
 */
#include "picture/png_load.h"

#include <cstdio>
#include <string>

#include "display/video.h"
#include "driver/driver.h"
#include "files/file_layer.h"
#include "picture/frame_pipeline.h"
#include "picture/picture_display.h"
#include "picture/png_reader.h"
#include "picture/targa_reader.h"
#include "platform/names.h"
#include "ui/messages.h"

namespace {

// The one picture the loader has open when it is a PNG.
PngPicture picture;
std::string picture_name;   // as the program built or read it, for messages

void report_failure() {
  if (picture.truncated()) {
    report_truncated(picture_name.c_str());
    return;
  }
  // Must outlive the call below, since lines points into its text.
  const std::string problem = picture.problem();
  const char* const lines[] = {picture_name.c_str(), "Can't read this PNG picture:", problem.c_str(), nullptr};
  continue_box(lines);
}

int read_line_reported() {
  if (picture.read_row()) return 1;
  report_failure();
  return 0;
}

void grey_row(const uint8_t* __restrict red, const uint8_t* __restrict green, const uint8_t* __restrict blue,
              uint8_t* __restrict row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((red[x] + green[x] + blue[x]) / 3);
}

// The first reading, into the grey preview, with the Targa reader's
// progress lines and cancel checks.
int read_preview() {
  // The preview's values are 6-bit greys, 0 to 63, so the palette is prepared before the first
  // progress line and the first row.
  set_grey_ramp();
  upload_palette();
  pick_ui_colours();
  draw_frame_status();
  const int16_t height = png_loaded_height();
  uint8_t* row = current_picture->pixels;
  for (int16_t i = 0; i < height; ++i) {
    if (i % 10 == 0) {
      if (graphics_on) {
        char text[48];
        std::snprintf(text, sizeof text, " Reading line %3d of %d", i, height);
        show_progress_line(0, text);
      }
      // Checked every tenth row even with graphics off; png_load then unloads the picture without
      // a message.
      if (cancel_check()) return 0;
    }
    if (!read_line_reported()) return 0;
    grey_row(picture.component_line(0), picture.component_line(1), picture.component_line(2), row,
             picture.width());
    row += current_picture->bytes_per_row;
  }
  return 1;
}

}  // namespace

bool file_starts_as_png(const char* name) {
  FileHandle handle = file_open(name, 0);
  if (handle == 0) return false;
  uint8_t bytes[PNG_SIGNATURE_BYTES];
  const uint32_t got = file_transfer(handle, bytes, sizeof bytes, FILE_READ);
  file_close(handle);
  // Only the exact signature counts here; a file shorter than eight bytes is not a PNG.
  return is_png_signature(bytes, got);
}

int png_load(const char* name) {
  png_unload();
  // Set before the open, so that a failure to open can already be reported with the right name.
  picture_name = name;
  if (!picture.open(resolve_name(name))) {
    report_failure();
    png_unload();
    return 0;
  }
  raster_free(current_picture);
  current_picture = raster_create(static_cast<int16_t>(picture.width()), static_cast<int16_t>(picture.height()),
                                  0, 0);
  // No raster, a bad row and a cancel all end alike, so a partly filled preview never remains.
  if (!current_picture || !read_preview()) {
    png_unload();
    return 0;
  }
  return 1;
}

// Frees whatever raster current_picture holds, even one not made here, and clears the pointer so
// that a repeated call finds nothing to free.
void png_unload() {
  picture.close();
  raster_free(current_picture);
  current_picture = nullptr;
}

int png_loaded() { return picture.is_open(); }
int16_t png_loaded_width() { return static_cast<int16_t>(picture.width()); }
int16_t png_loaded_height() { return static_cast<int16_t>(picture.height()); }
// The buffer is reused by the next line read; a component outside 0 to 2 gives null.
const uint8_t* png_loaded_component_line(int component) { return picture.component_line(component); }

int png_loaded_has_alpha() { return picture.has_alpha() ? 1 : 0; }
const uint8_t* png_loaded_alpha_line() { return picture.alpha_line(); }

// After a failed read this fails too, and only a new load recovers.
int png_loaded_rewind() {
  if (picture.rewind()) return 1;
  report_failure();
  return 0;
}

int png_loaded_read_line() { return read_line_reported(); }
