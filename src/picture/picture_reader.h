// The picture of a frame, whatever kind of file holds it: a PNG file (told
// by its signature) or a Targa file. Opened, read once into its grey
// preview, then read line by line again by the resampling; every failure is
// reported, with the picture's name. A reader is a record its caller holds.
#pragma once
#include <cstdint>
#include <string>

#include "memory/raster.h"
#include "picture/frame_observer.h"
#include "picture/png_reader.h"
#include "picture/targa_reader.h"
#include "picture/video_picture.h"

// load_picture is asked for kind_targa, a picture file of either kind; a
// PNG file is opened as kind_png.
constexpr int kind_png = 3;
// A decoded frame of a video, handed to the reader whole.
constexpr int kind_video = 4;

struct PictureReader {
  PictureReader() = default;
  ~PictureReader();
  PictureReader(const PictureReader&) = delete;
  PictureReader& operator=(const PictureReader&) = delete;

  int kind = 0;                  // kind_targa, kind_png, kind_video; 0 while none is open
  TargaReader targa;
  PngPicture png;
  std::string png_name;          // as the program built or read it, for messages
  Raster* png_preview = nullptr;
  VideoPicture video;
  Raster* video_preview = nullptr;
};

// The file opened and checked, its buffers and its preview raster made.
int open_picture(PictureReader* reader, const char* name);
// A video's frame as the picture: name is the video's, for messages.
int open_video_picture(PictureReader* reader, std::shared_ptr<const VideoFrame> frame, const char* name);
// The whole picture read once into the grey preview.
int read_picture_preview(PictureReader* reader, const StageHooks& hooks);
void close_picture(PictureReader* reader);
// The preview is not needed once the conversion starts; its memory is.
void free_picture_preview(PictureReader* reader);

// The open, the preview and its showing in one: what a caller needs who does
// nothing between them.
int load_picture(PictureReader* reader, const char* name, int kind, const StageHooks& hooks);

// While a picture is open, for the resampling.
int16_t picture_width(const PictureReader& reader);
int16_t picture_height(const PictureReader& reader);
int picture_bottom_up(const PictureReader& reader);   // a PNG's rows come top first
const Raster* picture_preview(const PictureReader& reader);
int rewind_picture(PictureReader* reader);
int read_picture_line(PictureReader* reader);
const uint8_t* picture_component_line(const PictureReader& reader, int component);   // 0 red, 1 green, 2 blue
// The component lines from here on: 6 bits (0 to 63, as every picture is
// opened) or 8 (0 to 255, what the file holds). The preview keeps 6.
void set_picture_component_bits(PictureReader* reader, int bits);
// Whether the alpha of the picture can travel with its colours, and the
// alpha of the line read last (0 to 255).
int picture_has_alpha(const PictureReader& reader);
const uint8_t* picture_alpha_line(PictureReader* reader);

// What the reading of a picture and its resampling to frame_width will
// take, from its header alone: memory for the grey preview, the rows a PNG
// reader holds and the vertical pass's block; temporary disk for the
// `components` component files. Zero for both when the header cannot be
// read or is refused (the open says why).
struct PictureCost {
  uint64_t memory = 0;
  uint64_t disk = 0;
};
// sample_bytes: what a sample of the pass along rows takes (2 for the
// quality mode's fine samples).
PictureCost picture_cost(const char* name, int16_t frame_width, int components, int sample_bytes = 1);

// The file opens and begins with the PNG signature, or with one damaged
// beyond what a Targa picture could begin with.
bool file_starts_as_png(const char* name);
