// What every picture source gives the reader once it is open: its size and
// row order, where its preview sits, the lines again from the top, each
// line's components at the bits asked for, and its alpha; and, for a file
// format, how it is told from other files and what its header says the
// reading will take. Each source is one file that fills this interface
// (targa_source.cpp, png_source.cpp, video_frame_source.cpp);
// picture_reader.cpp chooses one at the open and the reader's calls go to
// it without asking which it is.
//
// A source owns what it allocates: its arena blocks are taken at its open
// and given back, in reverse order, when it is destroyed.
#pragma once
#include <cstdint>
#include <memory>

#include "picture/video_frame.h"

class PictureSource {
 public:
  virtual ~PictureSource() = default;

  virtual int16_t width() const = 0;
  virtual int16_t height() const = 0;
  // The first line is the picture's bottom one (most Targa files).
  virtual bool bottom_up() const = 0;
  // Where the grey preview sits on the screen.
  virtual int16_t preview_x() const = 0;
  virtual int16_t preview_y() const = 0;

  // Ready for the first line again; failures reported.
  virtual int rewind() = 0;
  // The next line into the component lines; failures reported.
  virtual int read_line() = 0;
  // The line read last, width() bytes: 0 red, 1 green, 2 blue.
  virtual const uint8_t* component_line(int component) const = 0;
  // 6 (0 to 63, as every source opens) or 8 (0 to 255, what the source holds).
  virtual void set_component_bits(int bits) = 0;
  // Whether the alpha can travel with the colours, and the alpha of the
  // line read last (0 to 255; 255 throughout without alpha).
  virtual bool has_alpha() const = 0;
  virtual const uint8_t* alpha_line() = 0;
};

// A source of type Source opened from what its open takes; null after a
// failure, which the open has reported.
template <class Source, class From>
std::unique_ptr<PictureSource> open_source(From from) {
  auto source = std::make_unique<Source>();
  if (!source->open_from(from)) return nullptr;
  return source;
}

// What a picture's header tells of what its reading holds: its size, and
// the bytes its reader keeps besides the grey preview.
struct PictureMeasure {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t kept = 0;
};

// The first bytes of a file, as many as any format needs to be told apart
// and measured (a PNG's signature and IHDR up to its interlace byte: 29).
constexpr uint32_t PICTURE_HEAD_BYTES = 32;

// One format of picture file: told from the file's first bytes (count of
// them, fewer than PICTURE_HEAD_BYTES for a short file), measured from the
// same bytes, opened by name.
struct PictureFormat {
  bool (*recognises)(const uint8_t* head, uint32_t count);
  // false: the header cannot be read or is refused (the open says why).
  bool (*measure)(const uint8_t* head, uint32_t count, PictureMeasure* measure);
  // The file opened and checked; null after a failure, which it has
  // reported with the name.
  std::unique_ptr<PictureSource> (*open_file)(const char* name);
};

// The formats, each defined in its own source's file; picture_reader.cpp
// lists the order in which they are asked.
extern const PictureFormat png_format;
extern const PictureFormat targa_format;

// A video's decoded frame as a picture; its rows are in memory.
std::unique_ptr<PictureSource> open_video_frame_source(std::shared_ptr<const VideoFrame> frame);
// A video's frames of this size, which come decoded, measured as a header would be.
PictureMeasure measure_video_frame(int32_t width, int32_t height);
