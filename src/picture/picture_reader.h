// The picture of a frame, whatever holds it: a picture file (a PNG file,
// told by its signature, or a Targa file) or a video's decoded frame.
// Opened, read once into its grey preview, then read line by line again by
// the resampling; every failure is reported, with the picture's name. A
// reader is a record its caller holds; the open chooses the source that
// serves the picture (picture_source.h), and every call after it goes to
// that source without asking which it is. The grey preview is the
// reader's, made at the open from the source's size, the same for every
// source.
#pragma once
#include <cstdint>
#include <memory>

#include "memory/raster.h"
#include "picture/frame_observer.h"
#include "picture/video_frame.h"

class PictureSource;
struct PictureFormat;

// The kind of picture load_picture is asked for: a picture file of either
// format (its number from the days when only Targa files were read).
constexpr int kind_targa = 2;

struct PictureReader {
  PictureReader();
  ~PictureReader();
  PictureReader(const PictureReader&) = delete;
  PictureReader& operator=(const PictureReader&) = delete;

  std::unique_ptr<PictureSource> source;   // the open picture's; null while none is open
  Raster* preview = nullptr;               // from the open until freed or closed
};

// The file opened and checked, its buffers and its preview raster made.
int open_picture(PictureReader* reader, const char* name);
// A video's decoded frame as the picture: its rows are in memory, and no
// reading of them fails.
int open_video_picture(PictureReader* reader, std::shared_ptr<const VideoFrame> frame);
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
// The same for a video's frames of this size, which come decoded.
PictureCost decoded_frame_cost(int32_t width, int32_t height, int16_t frame_width, int components,
                               int sample_bytes);

// The format that opens the file: the first whose signature its first bytes
// hold, else Targa (which has none, and says what is wrong with anything
// else, a file that cannot be opened included).
const PictureFormat& picture_file_format(const char* name);
