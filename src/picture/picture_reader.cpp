// The place where a picture's source is chosen, the grey preview every
// source is read into, and the reader's calls passed on to the source.
#include "picture/picture_reader.h"

#include <cstdio>

#include "files/file_layer.h"
#include "picture/picture_source.h"
#include "platform/named_files.h"
#include "platform/names.h"

namespace {

// The formats in the order they are asked: the first that recognises a
// file's first bytes opens it. Targa has no signature and takes what no
// other format recognises, so it comes last.
const PictureFormat* const FORMATS[] = {&png_format, &targa_format};

const PictureFormat& format_of(const uint8_t* head, uint32_t count) {
  for (const PictureFormat* format : FORMATS)
    if (format->recognises(head, count)) return *format;
  return targa_format;
}

// The file's first bytes, as many as it has up to PICTURE_HEAD_BYTES; none
// when it cannot be opened.
uint32_t read_head(const char* name, uint8_t* head) {
  FileHandle handle = file_open(name, 0);
  if (handle == 0) return 0;
  const uint32_t got = file_transfer(handle, head, PICTURE_HEAD_BYTES, FILE_READ);
  file_close(handle);
  return got;
}

PictureCost cost_of(const PictureMeasure& measure, int16_t frame_width, int components, int sample_bytes) {
  const uint64_t across = static_cast<uint64_t>(frame_width) * measure.height * static_cast<uint64_t>(sample_bytes);
  return {measure.width * measure.height + measure.kept + across, across * static_cast<uint64_t>(components)};
}

// The source taken as the reader's, and its preview made where the source
// says it sits; nothing is left open after a failure.
int take_source(PictureReader* reader, std::unique_ptr<PictureSource> source) {
  if (!source) return 0;
  reader->preview = raster_create(source->width(), source->height(), source->preview_x(), source->preview_y());
  if (!reader->preview) return 0;
  reader->source = std::move(source);
  return 1;
}

void grey_row(const uint8_t* __restrict red, const uint8_t* __restrict green, const uint8_t* __restrict blue,
              uint8_t* __restrict row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((red[x] + green[x] + blue[x]) / 3);
}

// Every line from the first made grey into the preview, upright, with the
// progress lines and the cancel checks every tenth line.
int read_preview_rows(PictureSource* source, Raster* preview, const StageHooks& hooks) {
  if (!source->rewind()) return 0;
  const int16_t height = source->height();
  uint8_t* row = preview->pixels;
  int32_t step = preview->bytes_per_row;
  if (source->bottom_up()) {
    row += static_cast<int32_t>(height - 1) * step;
    step = -step;
  }
  for (int16_t i = 0; i < height; ++i) {
    if (i % 10 == 0) {
      if (hooks.observer) {
        char text[48];
        std::snprintf(text, sizeof text, " Reading line %3d of %d", i, height);
        hooks.observer->progress_line(0, text);
      }
      if (hooks.progress.stopped()) return 0;
    }
    if (!source->read_line()) return 0;
    grey_row(source->component_line(0), source->component_line(1), source->component_line(2), row,
             source->width());
    row += step;
  }
  return 1;
}

}  // namespace

PictureReader::PictureReader() = default;
PictureReader::~PictureReader() { close_picture(this); }

const PictureFormat& picture_file_format(const char* name) {
  uint8_t head[PICTURE_HEAD_BYTES];
  const uint32_t got = read_head(name, head);
  return format_of(head, got);
}

PictureCost picture_cost(const char* name, int16_t frame_width, int components, int sample_bytes) {
  // A FIFO or a device is not opened twice for this: what it holds would
  // be read by the look and not by the reading.
  if (entry_status(resolve_name(name)).kind != EntryKind::regular) return {};
  uint8_t head[PICTURE_HEAD_BYTES];
  const uint32_t got = read_head(name, head);
  PictureMeasure measure;
  if (!format_of(head, got).measure(head, got, &measure)) return {};
  return cost_of(measure, frame_width, components, sample_bytes);
}

PictureCost decoded_frame_cost(int32_t width, int32_t height, int16_t frame_width, int components,
                               int sample_bytes) {
  return cost_of(measure_video_frame(width, height), frame_width, components, sample_bytes);
}

int open_picture(PictureReader* reader, const char* name) {
  close_picture(reader);
  return take_source(reader, picture_file_format(name).open_file(name));
}

int open_video_picture(PictureReader* reader, std::shared_ptr<const VideoFrame> frame) {
  close_picture(reader);
  return take_source(reader, open_video_frame_source(std::move(frame)));
}

int read_picture_preview(PictureReader* reader, const StageHooks& hooks) {
  return reader->source && reader->preview ? read_preview_rows(reader->source.get(), reader->preview, hooks) : 0;
}

void close_picture(PictureReader* reader) {
  free_picture_preview(reader);
  reader->source.reset();
}

void free_picture_preview(PictureReader* reader) {
  raster_free(reader->preview);
  reader->preview = nullptr;
}

int load_picture(PictureReader* reader, const char* name, int kind, const StageHooks& hooks) {
  close_picture(reader);
  if (kind != kind_targa) return 0;
  if (!open_picture(reader, name)) return 0;
  if (!read_picture_preview(reader, hooks)) {
    close_picture(reader);
    return 0;
  }
  if (hooks.observer) hooks.observer->show_tiled(*picture_preview(*reader));
  return 1;
}

// Nothing open: no size, no lines, no preview; a source never sees these.
int16_t picture_width(const PictureReader& reader) { return reader.source ? reader.source->width() : 0; }

int16_t picture_height(const PictureReader& reader) { return reader.source ? reader.source->height() : 0; }

int picture_bottom_up(const PictureReader& reader) { return reader.source && reader.source->bottom_up() ? 1 : 0; }

const Raster* picture_preview(const PictureReader& reader) { return reader.preview; }

int rewind_picture(PictureReader* reader) { return reader->source ? reader->source->rewind() : 0; }

int read_picture_line(PictureReader* reader) { return reader->source ? reader->source->read_line() : 0; }

void set_picture_component_bits(PictureReader* reader, int bits) {
  if (reader->source) reader->source->set_component_bits(bits);
}

const uint8_t* picture_component_line(const PictureReader& reader, int component) {
  if (!reader.source || component < 0 || component > 2) return nullptr;
  return reader.source->component_line(component);
}

int picture_has_alpha(const PictureReader& reader) { return reader.source && reader.source->has_alpha() ? 1 : 0; }

const uint8_t* picture_alpha_line(PictureReader* reader) {
  return reader->source ? reader->source->alpha_line() : nullptr;
}
