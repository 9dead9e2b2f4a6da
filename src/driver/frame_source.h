// Where a run's frames come from: numbered pictures, the pictures of a
// list, or a clip's decoded pictures. The run chooses one when it starts
// (choose_frame_source, the one place that asks which form the command
// line had); the frame loops then name, weigh and open every frame through
// it without asking again, as the picture reader does with its sources.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "driver/run_settings.h"
#include "picture/picture_reader.h"
#include "stage/progress.h"

// The frame as the status line counts it: from 1 in the list form and a
// clip's, as numbered in the numbered form (whose frame 0 is the one before
// the first).
struct FrameCount {
  int shown;
  int total;
};

// What a frame's picture is resampled to, for weighing what its work takes.
struct PictureWork {
  int16_t frame_width = 0;
  int components = 0;
  int sample_bytes = 1;   // 2 for the fine samples of 8-bit components rounded once
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  virtual FrameCount count(int16_t frame) const = 0;
  // Whether names must be found in frame order, by whoever hands the
  // frames out (a list passes over lines that no longer open, so a name
  // depends on those before); otherwise each frame's own work names it.
  virtual bool names_in_order() const = 0;
  // The name of frame `frame`'s picture; 0 when there is none (said).
  virtual int name(int16_t frame, std::string* name) = 0;
  // What the frame's picture takes while it is read and resampled; nothing
  // when it cannot be made (its opening says why) or the pass stops.
  virtual PictureCost cost(int16_t frame, const std::string& name, const PictureWork& work,
                           const Progress& progress) = 0;
  // The frame's picture opened into *reader; failures reported.
  virtual int open(int16_t frame, const std::string& name, PictureReader* reader, const Progress& progress) = 0;

  // A pass over every frame in order (/G makes two): a list starts from
  // its first name again, a clip is decoded from its start, keeping a few
  // frames ahead for each of `workers`.
  virtual void start_pass(int workers) = 0;
  virtual void end_pass() {}
};

// The source of the run's frames, chosen once from its settings.
std::unique_ptr<FrameSource> choose_frame_source(const RunSettings& settings);

// One pass of a source, ended on every way out of its scope.
class SourcePass {
 public:
  SourcePass(FrameSource* source, int workers) : source_(source) { source_->start_pass(workers); }
  ~SourcePass() { source_->end_pass(); }
  SourcePass(const SourcePass&) = delete;
  SourcePass& operator=(const SourcePass&) = delete;

 private:
  FrameSource* source_;
};
