// The page's description of a clip read, and its pictures turned as the
// file asks.
#include "video/video_clip_web.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/named_files.h"

namespace video_web {

namespace {

// The page writes a few lines a picture; a clip of the most frames an
// animation holds, at several pictures a frame, stays far below this.
constexpr long MAX_DESCRIPTION_BYTES = 64L << 20;

// Appends the file to text block by block. The size is tested after each append, so text can pass
// the limit by at most one block of 65,536 bytes before the read is given up; after false it may
// hold part of the file.
bool read_text(const char* path, std::string* text) {
  std::FILE* stream = open_named_stream(path, "rb");
  if (!stream) return false;
  char block[65536];
  size_t got;
  bool ok = true;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
    text->append(block, got);
    if (static_cast<long>(text->size()) > MAX_DESCRIPTION_BYTES) {
      ok = false;
      break;
    }
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  if (std::ferror(stream)) ok = false;
  std::fclose(stream);
  return ok;
}

// "-" for no timestamp.
bool read_time(std::istringstream& fields, bool* timed, int64_t* time) {
  std::string word;
  if (!(fields >> word)) return false;
  if (word == "-") {
    *timed = false;
    return true;
  }
  char* end = nullptr;
  *time = std::strtoll(word.c_str(), &end, 10);
  *timed = true;
  // The whole word must be a number: for "12x" end stops at the x, and the line counts as damaged.
  return end && *end == '\0';
}

// A shift of 1 halves a chroma side, 0 keeps it whole. alpha is set before the name is checked, so
// an unknown layout leaves the picture half filled; read_line then drops it.
bool read_layout(const std::string& layout, ClipPicture* picture) {
  picture->alpha = layout == "i420a";
  if (layout == "i420" || layout == "i420a") {
    picture->chroma_x_shift = picture->chroma_y_shift = 1;
  } else if (layout == "i422") {
    picture->chroma_x_shift = 1;
    picture->chroma_y_shift = 0;
  } else if (layout == "i444") {
    picture->chroma_x_shift = picture->chroma_y_shift = 0;
  } else {
    return false;
  }
  return true;
}

// Skips the space after the field before, but keeps spaces inside the words, as a file name may
// hold them. Empty when nothing follows.
std::string rest_of(std::istringstream& fields) {
  std::string rest;
  std::getline(fields >> std::ws, rest);
  return rest;
}

// False means damage and ends the reading in read_clip. Blank lines pass, and so do extra fields
// after those read. A repeated key overwrites the earlier value, while packet and picture lines
// add up in file order.
bool read_line(const std::string& line, Clip* clip) {
  std::istringstream fields(line);
  std::string key;
  if (!(fields >> key)) return true;
  if (key == "zorvex-clip") {
    int version = 0;
    return (fields >> version) && version == 1;
  }
  if (key == "name") {
    clip->name = rest_of(fields);
    return !clip->name.empty();
  }
  if (key == "refused") {
    clip->refused = rest_of(fields);
    return true;
  }
  if (key == "format") return static_cast<bool>(fields >> clip->format);
  if (key == "codec") return static_cast<bool>(fields >> clip->codec);
  if (key == "audio") {
    int audio = 0;
    if (!(fields >> audio)) return false;
    clip->audio = audio != 0;
    return true;
  }
  if (key == "time") return (fields >> clip->time_num >> clip->time_den) && clip->time_num > 0 && clip->time_den > 0;
  if (key == "seconds") return static_cast<bool>(fields >> clip->header_seconds);
  if (key == "matrix") {
    for (int32_t& value : clip->matrix)
      if (!(fields >> value)) return false;
    // Raised after all nine numbers are in; a shorter line has already failed.
    clip->has_matrix = true;
    return true;
  }
  if (key == "packet") {
    ClipPacket packet;
    int discard = 0;
    if (!read_time(fields, &packet.timed, &packet.time) || !(fields >> packet.duration >> discard)) return false;
    packet.discard = discard != 0;
    clip->packets.push_back(packet);
    return true;
  }
  if (key == "picture") {
    ClipPicture picture;
    std::string layout;
    if (!read_time(fields, &picture.timed, &picture.time) ||
        !(fields >> picture.width >> picture.height >> layout >> picture.colorspace >> picture.range >> picture.file))
      return false;
    if (picture.width < 1 || picture.height < 1 || !read_layout(layout, &picture)) return false;
    clip->pictures.push_back(picture);
    return true;
  }
  // Not damage: read_clip still succeeds and hands over the pictures listed, with the failure
  // noted beside them.
  if (key == "failed") {
    if (!(fields >> clip->failed_seconds)) return false;
    clip->failed = true;
    clip->failure = rest_of(fields);
    return true;
  }
  return true;   // a line of a later page, not needed here
}

}  // namespace

// Fills the clip as the lines go by, so after false it may hold part of a description. Pass a
// fresh one, since packets and pictures are appended.
bool read_clip(Clip* clip, std::string* problem) {
  std::string text;
  if (!read_text(CLIP_DESCRIPTION, &text)) {
    *problem = "the page has not decoded it";
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    // A wrong first line leaves first true, so it ends in the same message as an empty file.
    if (first && line.rfind("zorvex-clip ", 0) != 0) break;
    first = false;
    if (!read_line(line, clip)) {
      *problem = "the page's description of it is damaged";
      return false;
    }
  }
  if (first || clip->name.empty()) {
    *problem = "the page's description of it is damaged";
    return false;
  }
  return true;
}

// Divides the scaling out of the matrix, then takes its angle. With 0, 65536 in places 0 and 1 and
// -65536, 0 in places 3 and 4, both scales are 1, atan2(1, 0) is 90 degrees, rotation is -90 and
// the turn 90.
double matrix_turn(const int32_t matrix[9]) {
  const auto fixed = [](int32_t value) { return static_cast<double>(value) / (1 << 16); };
  const double scale0 = std::hypot(fixed(matrix[0]), fixed(matrix[3]));
  const double scale1 = std::hypot(fixed(matrix[1]), fixed(matrix[4]));
  if (scale0 == 0.0 || scale1 == 0.0) return 0;
  const double rotation = -(std::atan2(fixed(matrix[1]) / scale1, fixed(matrix[0]) / scale0) * 180 / M_PI);
  double theta = -std::round(rotation);
  if (std::isnan(theta)) return 0;
  // Brings negative angles into 0 to 359: for -90, -0.25 + 0.0025 has the floor -1, which gives
  // 270.
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  return theta;
}

// Walks the turned picture and fetches each pixel from its source place. Turning 3 x 2 by 90 gives
// 2 x 3, whose top left pixel comes from sx 0, sy 1, the old bottom left. Rows must be packed
// without padding; another turn leaves the frame as it was.
void turn_frame(VideoFrame* frame, int turn) {
  if (turn != 90 && turn != 180 && turn != 270) return;
  const int pixel = frame->bytes_per_pixel;
  const int32_t width = frame->width, height = frame->height;
  std::vector<uint8_t> turned(frame->pixels.size());
  const int32_t out_width = turn == 180 ? width : height;
  const int32_t out_height = turn == 180 ? height : width;
  for (int32_t y = 0; y < out_height; ++y) {
    for (int32_t x = 0; x < out_width; ++x) {
      const int32_t sx = turn == 90 ? y : turn == 180 ? width - 1 - x : width - 1 - y;
      const int32_t sy = turn == 90 ? height - 1 - x : turn == 180 ? height - 1 - y : x;
      std::memcpy(turned.data() + (static_cast<size_t>(y) * out_width + x) * pixel,
                  frame->pixels.data() + (static_cast<size_t>(sy) * width + sx) * pixel, pixel);
    }
  }
  frame->pixels.swap(turned);
  frame->width = out_width;
  frame->height = out_height;
}

}  // namespace video_web
