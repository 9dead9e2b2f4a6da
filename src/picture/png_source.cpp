// PNG pictures as a picture source: the PNG reader behind the source
// interface, with the messages its failures give. A PNG file is told by its
// signature (or one damaged beyond what a Targa picture could begin with);
// its IHDR chunk gives the size and whether the rows are interlaced, which
// decides what the reader holds.
#include <string>

#include "files/file_layer.h"
#include "picture/picture_source.h"
#include "picture/png_reader.h"
#include "platform/names.h"
#include "stage/report.h"

namespace {

constexpr uint32_t PNG_HEADER_END = 29;   // the signature and IHDR up to its interlace byte
constexpr uint64_t RGBA_BYTES = 4;

uint32_t big_endian_32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

class PngSource final : public PictureSource {
 public:
  int open_from(const char* name) {
    name_ = name;
    return png_.open(resolve_name(name)) ? 1 : report_failure();
  }

  int16_t width() const override { return static_cast<int16_t>(png_.width()); }
  int16_t height() const override { return static_cast<int16_t>(png_.height()); }
  bool bottom_up() const override { return false; }
  int16_t preview_x() const override { return 0; }
  int16_t preview_y() const override { return 0; }
  int rewind() override { return png_.rewind() ? 1 : report_failure(); }
  int read_line() override { return png_.read_row() ? 1 : report_failure(); }
  const uint8_t* component_line(int component) const override { return png_.component_line(component); }
  void set_component_bits(int bits) override { png_.keep_eight_bits(bits == 8); }
  bool has_alpha() const override { return png_.has_alpha(); }
  const uint8_t* alpha_line() override { return png_.alpha_line(); }

 private:
  int report_failure() const;

  PngPicture png_;
  std::string name_;   // as the program built or read it, for messages
};

int PngSource::report_failure() const {
  if (png_.truncated()) {
    report_truncated(name_.c_str());
    return 0;
  }
  const std::string problem = png_.problem();
  const char* const lines[] = {name_.c_str(), "Can't read this PNG picture:", problem.c_str(), nullptr};
  report_lines(lines);
  return 0;
}

bool recognises_png(const uint8_t* head, uint32_t count) {
  return is_png_signature(head, count) || is_damaged_png_signature(head, count);
}

bool measure_png(const uint8_t* head, uint32_t count, PictureMeasure* measure) {
  if (!is_png_signature(head, count) || count < PNG_HEADER_END) return false;
  measure->width = big_endian_32(head + 16);
  measure->height = big_endian_32(head + 20);
  if (measure->width > PNG_MAX_SIDE || measure->height > PNG_MAX_SIDE) return false;
  const bool interlaced = head[28] != 0;
  const uint64_t rgba = measure->width * measure->height * RGBA_BYTES;
  measure->kept = interlaced || rgba <= PNG_HELD_BYTES ? rgba : measure->width * RGBA_BYTES;
  return true;
}

}  // namespace

const PictureFormat png_format{recognises_png, measure_png, open_source<PngSource, const char*>};
