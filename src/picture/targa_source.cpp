// Targa pictures as a picture source: the Targa reader's record behind the
// source interface. Targa files have no signature, so the format recognises
// every file and is asked last; its header gives the size at bytes 12 to 15.
#include "picture/picture_source.h"
#include "picture/targa_reader.h"

namespace {

constexpr uint32_t TARGA_SIZE_END = 16;   // the width and height end there
constexpr uint64_t RGBA_BYTES = 4;

class TargaSource final : public PictureSource {
 public:
  int open_from(const char* name) { return targa_open(&reader_, name); }

  int16_t width() const override { return reader_.width; }
  int16_t height() const override { return reader_.height; }
  bool bottom_up() const override { return reader_.bottom_up != 0; }
  int16_t preview_x() const override { return reader_.x_origin; }
  int16_t preview_y() const override { return reader_.y_origin; }
  int rewind() override { return rewind_targa(&reader_); }
  int read_line() override { return read_targa_line(&reader_); }
  const uint8_t* component_line(int component) const override { return reader_.component_line[component]; }
  void set_component_bits(int bits) override { reader_.component_bits = bits == 8 ? 8 : 6; }
  bool has_alpha() const override { return targa_has_alpha(reader_) != 0; }
  const uint8_t* alpha_line() override { return targa_alpha_line(&reader_); }

 private:
  TargaReader reader_;
};

bool recognises_targa(const uint8_t*, uint32_t) { return true; }

bool measure_targa(const uint8_t* head, uint32_t count, PictureMeasure* measure) {
  if (count < TARGA_SIZE_END) return false;
  measure->width = uint32_t{head[12]} | uint32_t{head[13]} << 8;
  measure->height = uint32_t{head[14]} | uint32_t{head[15]} << 8;
  // The reader holds a line of the file at a time.
  measure->kept = measure->width * RGBA_BYTES;
  return true;
}

}  // namespace

const PictureFormat targa_format{recognises_targa, measure_targa, open_source<TargaSource, const char*>};
