/*
 * Puts one interface over three picture sources: a Targa file, a PNG file and a decoded video
 * frame, with the kind field deciding which of them a call goes to. An open first closes whatever
 * the reader held, then makes the source ready and sets kind last, so a failed open leaves kind at
 * 0. For a PNG or a video, the preview pass uses up the rows while it averages them to grey, so
 * the picture must be rewound before its lines are read again. Closing releases all the sources
 * and their previews whatever the kind.
 */
#include "picture/picture_reader.h"

#include <cstdio>

#include "files/file_layer.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "stage/report.h"

namespace {

void report_png_failure(const PictureReader& reader) {
  if (reader.png.truncated()) {
    report_truncated(reader.png_name.c_str());
    return;
  }
  // Kept in a local so that the pointer taken from it below stays valid until the report is made;
  // the null entry ends the list.
  const std::string problem = reader.png.problem();
  const char* const lines[] = {reader.png_name.c_str(), "Can't read this PNG picture:", problem.c_str(), nullptr};
  report_lines(lines);
}

int read_png_line(PictureReader* reader) {
  if (reader->png.read_row()) return 1;
  report_png_failure(*reader);
  return 0;
}

int open_png(PictureReader* reader, const char* name) {
  // Stored before the open, because the failure report takes the name from here.
  reader->png_name = name;
  if (!reader->png.open(resolve_name(name))) {
    report_png_failure(*reader);
    close_picture(reader);
    return 0;
  }
  // The casts hold only while PNG_MAX_SIDE, the limit the PNG reader sets on both sides, stays
  // within 32767.
  reader->png_preview =
      raster_create(static_cast<int16_t>(reader->png.width()), static_cast<int16_t>(reader->png.height()), 0, 0);
  if (!reader->png_preview) {
    close_picture(reader);
    return 0;
  }
  reader->kind = kind_png;
  return 1;
}

// The mean is cut, not rounded: 10, 10 and 12 add up to 32 and give 10. The sum is formed as int,
// so it cannot wrap at a byte. The row must not overlap the component lines, as __restrict
// promises.
void grey_row(const uint8_t* __restrict red, const uint8_t* __restrict green, const uint8_t* __restrict blue,
              uint8_t* __restrict row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((red[x] + green[x] + blue[x]) / 3);
}

Raster* preview_of(PictureReader* reader) {
  return reader->kind == kind_video ? reader->video_preview : reader->png_preview;
}

// The first reading follows the open, which leaves the picture at its top
// row; the Targa reader's progress lines and cancel checks.
int read_rows_preview(PictureReader* reader, const StageHooks& hooks) {
  const int16_t height = picture_height(*reader);
  Raster* preview = preview_of(reader);
  uint8_t* row = preview->pixels;
  for (int16_t i = 0; i < height; ++i) {
    // Row 0 counts too, so a picture of 25 rows reports and checks for a stop at rows 0, 10 and
    // 20. A stop leaves the preview partly filled and returns 0, just as a failed line does.
    if (i % 10 == 0) {
      if (hooks.observer) {
        char text[48];
        std::snprintf(text, sizeof text, " Reading line %3d of %d", i, height);
        hooks.observer->progress_line(0, text);
      }
      if (hooks.progress.stopped()) return 0;
    }
    if (!read_picture_line(reader)) return 0;
    grey_row(picture_component_line(*reader, 0), picture_component_line(*reader, 1),
             picture_component_line(*reader, 2), row, picture_width(*reader));
    row += preview->bytes_per_row;
  }
  return 1;
}

}  // namespace

PictureReader::~PictureReader() { close_picture(this); }

bool file_starts_as_png(const char* name) {
  FileHandle handle = file_open(name, 0);
  if (handle == 0) return false;
  uint8_t bytes[PNG_SIGNATURE_BYTES];
  const uint32_t got = file_transfer(handle, bytes, sizeof bytes, FILE_READ);
  file_close(handle);
  // A signature with a few wrong bytes also counts, so that the failure is reported as a PNG's and
  // the file is not tried as Targa. A file shorter than the signature passes neither test.
  return is_png_signature(bytes, got) || is_damaged_png_signature(bytes, got);
}

namespace {

constexpr uint32_t COST_HEADER_BYTES = 29;   // a PNG's signature and IHDR up to its interlace byte
constexpr uint32_t RGBA_BYTES = 4;

// Each byte is widened before its shift, as a plain int could overflow at 24 bits. Bytes 0, 0, 2,
// 128 give 640.
uint32_t big_endian_32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

PictureCost picture_cost(const char* name, int16_t frame_width, int components, int sample_bytes) {
  // A FIFO or a device is not opened twice for this: what it holds would
  // be read by the look and not by the reading.
  if (entry_status(resolve_name(name)).kind != EntryKind::regular) return {};
  FileHandle handle = file_open(name, 0);
  if (handle == 0) return {};
  uint8_t header[COST_HEADER_BYTES];
  const uint32_t got = file_transfer(handle, header, sizeof header, FILE_READ);
  file_close(handle);
  uint64_t width = 0, height = 0, held = 0;
  if (is_png_signature(header, got)) {
    if (got < COST_HEADER_BYTES) return {};
    // The width follows the 8 signature bytes and IHDR's 4-byte length and 4-byte type.
    width = big_endian_32(header + 16);
    height = big_endian_32(header + 20);
    // Tested before the multiplication below, which two unbounded 32-bit sides could overflow.
    if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE) return {};
    const bool interlaced = header[28] != 0;
    const uint64_t rgba = width * height * RGBA_BYTES;
    // The same choice as PngPicture::open makes between holding the whole picture and a single
    // row; the two must change together.
    held = interlaced || rgba <= PNG_HELD_BYTES ? rgba : width * RGBA_BYTES;
  } else {
    if (got < 16) return {};
    width = uint32_t{header[12]} | uint32_t{header[13]} << 8;
    height = uint32_t{header[14]} | uint32_t{header[15]} << 8;
    held = width * RGBA_BYTES;
  }
  // For a 640 x 480 Targa, a frame width of 320, 2-byte samples and 3 components, across is
  // 307200; memory is 307200 + 2560 + 307200 = 616960 and disk 921600.
  const uint64_t across = static_cast<uint64_t>(frame_width) * height * static_cast<uint64_t>(sample_bytes);
  return {width * height + held + across, across * static_cast<uint64_t>(components)};
}

int open_picture(PictureReader* reader, const char* name) {
  close_picture(reader);
  if (file_starts_as_png(name)) return open_png(reader, name);
  if (!targa_open(&reader->targa, name)) return 0;
  reader->kind = kind_targa;
  return 1;
}

int open_video_picture(PictureReader* reader, std::shared_ptr<const VideoFrame> frame, const char* name) {
  close_picture(reader);
  reader->png_name = name;
  reader->video.open(std::move(frame));
  reader->video_preview = raster_create(static_cast<int16_t>(reader->video.width()),
                                        static_cast<int16_t>(reader->video.height()), 0, 0);
  if (!reader->video_preview) {
    close_picture(reader);
    return 0;
  }
  reader->kind = kind_video;
  return 1;
}

int read_picture_preview(PictureReader* reader, const StageHooks& hooks) {
  if (reader->kind == kind_png || reader->kind == kind_video) return read_rows_preview(reader, hooks);
  return targa_read_preview(&reader->targa, hooks);
}

// Does not consult kind, since an open that fails halfway has parts to release while kind is still
// 0.
void close_picture(PictureReader* reader) {
  targa_close(&reader->targa);
  reader->png.close();
  reader->video.close();
  free_picture_preview(reader);
  reader->kind = 0;
}

void free_picture_preview(PictureReader* reader) {
  targa_free_preview(&reader->targa);
  raster_free(reader->png_preview);
  // Cleared so that the later close does not free the same raster again.
  reader->png_preview = nullptr;
  raster_free(reader->video_preview);
  reader->video_preview = nullptr;
}

int load_picture(PictureReader* reader, const char* name, int kind, const StageHooks& hooks) {
  close_picture(reader);
  // Tested after the close, so a refused kind still leaves the reader empty.
  if (kind != kind_targa) return 0;
  if (!open_picture(reader, name)) return 0;
  if (!read_picture_preview(reader, hooks)) {
    close_picture(reader);
    return 0;
  }
  if (hooks.observer) hooks.observer->show_tiled(*picture_preview(*reader));
  return 1;
}

int16_t picture_width(const PictureReader& reader) {
  if (reader.kind == kind_video) return static_cast<int16_t>(reader.video.width());
  return reader.kind == kind_png ? static_cast<int16_t>(reader.png.width()) : reader.targa.width;
}

int16_t picture_height(const PictureReader& reader) {
  if (reader.kind == kind_video) return static_cast<int16_t>(reader.video.height());
  return reader.kind == kind_png ? static_cast<int16_t>(reader.png.height()) : reader.targa.height;
}

int picture_bottom_up(const PictureReader& reader) {
  return reader.kind == kind_png || reader.kind == kind_video ? 0 : reader.targa.bottom_up;
}

const Raster* picture_preview(const PictureReader& reader) {
  if (reader.kind == kind_video) return reader.video_preview;
  return reader.kind == kind_png ? reader.png_preview : reader.targa.preview;
}

int rewind_picture(PictureReader* reader) {
  if (reader->kind == kind_video) {
    reader->video.rewind();
    return 1;
  }
  if (reader->kind != kind_png) return rewind_targa(&reader->targa);
  if (reader->png.rewind()) return 1;
  // A PNG that has failed once refuses every rewind until it is opened again, so this repeats the
  // first problem.
  report_png_failure(*reader);
  return 0;
}

int read_picture_line(PictureReader* reader) {
  // A frame in memory has every row the resampling asks for.
  if (reader->kind == kind_video) return reader->video.read_row() ? 1 : 0;
  if (reader->kind == kind_png) return read_png_line(reader);
  return read_targa_line(&reader->targa);
}

void set_picture_component_bits(PictureReader* reader, int bits) {
  // Any value other than 8 means 6. Opening a PNG goes back to 6 bits, so this call belongs after
  // the open.
  reader->targa.component_bits = bits == 8 ? 8 : 6;
  reader->png.keep_eight_bits(bits == 8);
  reader->video.keep_eight_bits(bits == 8);
}

const uint8_t* picture_component_line(const PictureReader& reader, int component) {
  // Guards the Targa array below, which is indexed directly.
  if (component < 0 || component > 2) return nullptr;
  if (reader.kind == kind_png) return reader.png.component_line(component);
  if (reader.kind == kind_video) return reader.video.component_line(component);
  return reader.targa.component_line[component];
}

int picture_has_alpha(const PictureReader& reader) {
  if (reader.kind == kind_png) return reader.png.has_alpha() ? 1 : 0;
  if (reader.kind == kind_video) return reader.video.has_alpha() ? 1 : 0;
  return targa_has_alpha(reader.targa);
}

const uint8_t* picture_alpha_line(PictureReader* reader) {
  if (reader->kind == kind_png) return reader->png.alpha_line();
  if (reader->kind == kind_video) return reader->video.alpha_line();
  return targa_alpha_line(&reader->targa);
}
