#include "driver/frame_source.h"

#include <string>
#include <vector>

#include "driver/picture_names.h"
#include "files/file_layer.h"
#include "picture/video_picture.h"
#include "platform/signals.h"
#include "stage/report.h"
#include "video/video_source.h"

namespace {

// Decoded frames waiting for the workers, for each worker, besides two.
constexpr int FRAMES_AHEAD_PER_WORKER = 2;

PictureCost file_cost(const std::string& name, const PictureWork& work) {
  return picture_cost(name.c_str(), work.frame_width, work.components, work.sample_bytes);
}

// "zorvex 27 bly fun": BLY0001.TGA (or .PNG) on, each frame's picture found
// by its number, so any worker may look it up.
class NumberedSource final : public FrameSource {
 public:
  explicit NumberedSource(const RunSettings& settings) : settings_(settings) {}
  FrameCount count(int16_t frame) const override { return {frame, settings_.end_frame - 1}; }
  bool names_in_order() const override { return false; }
  int name(int16_t frame, std::string* name) override {
    *name = numbered_picture_name(settings_.input_prefix, frame);
    return 1;
  }
  PictureCost cost(int16_t, const std::string& name, const PictureWork& work, const Progress&) override {
    return file_cost(name, work);
  }
  int open(int16_t, const std::string& name, PictureReader* reader, const Progress&) override {
    return open_picture(reader, name.c_str());
  }
  void start_pass(int) override {}

 private:
  const RunSettings& settings_;
};

// "zorvex @shots.txt fun": the names the list held when it was counted.
class ListSource final : public FrameSource {
 public:
  explicit ListSource(const RunSettings& settings) : settings_(settings) {}
  FrameCount count(int16_t frame) const override { return {frame + 1, settings_.end_frame}; }
  bool names_in_order() const override { return true; }
  // The next name that still opens: one that has gone since it was counted
  // is skipped, and the list then ends a picture short.
  int name(int16_t, std::string* name) override {
    const std::vector<std::string>& names = settings_.list_names;
    while (next_ < names.size()) {
      *name = names[next_++];
      FileHandle handle = file_open(name->c_str(), 0);
      if (handle != 0) {
        file_close(handle);
        return 1;
      }
      if (signal_received()) return 0;
      const std::string skipped = "Skipped: " + *name + " (does not open)";
      report_message(skipped.c_str());
    }
    report_message("Read error on input file");
    return 0;
  }
  PictureCost cost(int16_t, const std::string& name, const PictureWork& work, const Progress&) override {
    return file_cost(name, work);
  }
  int open(int16_t, const std::string& name, PictureReader* reader, const Progress&) override {
    return open_picture(reader, name.c_str());
  }
  void start_pass(int) override { next_ = 0; }

 private:
  const RunSettings& settings_;
  std::size_t next_ = 0;   // the next of list_names
};

// "zorvex intro.mp4 intro": frame i is the picture the clip shows at i
// delays from its start, taken from the pass's decoding. Its frames have no
// names: looking one up would open files no one named.
class ClipSource final : public FrameSource {
 public:
  explicit ClipSource(const RunSettings& settings) : settings_(settings) {}
  FrameCount count(int16_t frame) const override { return {frame + 1, settings_.end_frame}; }
  bool names_in_order() const override { return false; }
  int name(int16_t, std::string* name) override {
    name->clear();
    return 1;
  }
  // A clip's pictures may change size, so this waits until the frame's own
  // picture is decoded: the frame waits for the decoder before it asks for
  // its share of the budget, and a frame that holds a share never waits for
  // the decoder, whose queue may be full of frames that wait for that share.
  PictureCost cost(int16_t frame, const std::string&, const PictureWork& work, const Progress& progress) override {
    int32_t width = 0, height = 0;
    if (!pass_.frame_size(frame - settings_.first_frame, &width, &height, progress)) return {};
    return decoded_frame_cost(width, height, work.frame_width, work.components, work.sample_bytes);
  }
  int open(int16_t frame, const std::string&, PictureReader* reader, const Progress& progress) override {
    std::shared_ptr<const VideoFrame> decoded;
    std::string problem;
    if (!pass_.take_frame(frame - settings_.first_frame, &decoded, &problem, progress)) {
      // No words: the run was stopped meanwhile, and says so itself.
      if (!problem.empty()) report_on_own_line(("The video " + settings_.video_name + " " + problem).c_str());
      return 0;
    }
    return open_video_picture(reader, std::move(decoded));
  }
  void start_pass(int workers) override {
    pass_.start(settings_.video_name, settings_.video.probe, settings_.video.timing,
                FRAMES_AHEAD_PER_WORKER * workers + 2);
  }
  void end_pass() override { pass_.stop(); }

 private:
  const RunSettings& settings_;
  VideoPass pass_;
};

}  // namespace

std::unique_ptr<FrameSource> choose_frame_source(const RunSettings& settings) {
  if (settings.video_mode) return std::make_unique<ClipSource>(settings);
  if (settings.list_mode) return std::make_unique<ListSource>(settings);
  return std::make_unique<NumberedSource>(settings);
}
