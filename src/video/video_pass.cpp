// One pass over the frames of the animation: the clip decoded in order on
// a thread of its own, which keeps a bounded number of frames for the
// workers that take them.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "video/video_internal.h"
#include "video/video_source.h"

using namespace video_detail;

namespace {

// Decoded frames kept for the workers, at most, in bytes: beyond a few
// frames a worker no longer waits for the decoder, and a clip of large
// pictures must not take the memory the frames' own work needs.
constexpr size_t MAX_FRAMES_AHEAD_BYTES = size_t{256} << 20;
// How often a thread that waits for a frame asks whether to go on.
constexpr auto TAKE_POLL = std::chrono::milliseconds(2);

int64_t frame_timestamp(const AVFrame* frame) {
  return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

bool frame_damaged(const AVFrame* frame) {
  return (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0;
}

struct Pass {
  std::string name;
  VideoProbe probe;
  VideoTiming timing;
  size_t ahead = 2;

  std::mutex lock;
  std::condition_variable changed;
  std::map<int64_t, std::shared_ptr<Shown>> kept;   // frames made, not yet taken
  size_t kept_bytes = 0;       // of the pictures those frames show, each once
  int64_t failed_from = -1;    // frames from here on cannot be made
  std::string failure;
  bool stop = false;
  std::thread thread;
};

std::unique_ptr<Pass> pass;

double seconds_of(const Pass& p, int64_t timestamp) {
  return static_cast<double>(timestamp - p.probe.start) * p.probe.time_num / p.probe.time_den;
}

// Frame i of the animation is on the screen from i * delay for one delay;
// it shows the picture the video shows halfway through that time: the last
// one whose timestamp is not after it. Taken at the start of the frame's
// time instead, the choice would hang on how a container rounds its
// timestamps (a 14 fps WebM has its pictures at 0, 71, 143 ms; an APNG of
// 14 fps stores a delay of 7143/100000 s that runs ahead by a little every
// picture). True when the picture at `timestamp` is not yet shown halfway
// through frame `index`, in whole numbers.
bool tick_before(const Pass& p, int64_t index, int64_t timestamp) {
  const Wide middle = static_cast<Wide>(2 * index + 1) * p.timing.delay * p.probe.time_den;
  const Wide shown = static_cast<Wide>(timestamp - p.probe.start) * 2 * p.timing.units_per_second *
                     p.probe.time_num;
  return middle < shown;
}

class Decoding {
 public:
  Decoding(Pass* p, Opened* opened) : p_(p), opened_(opened) {}
  ~Decoding() {
    const VideoLibrary& av = *opened_->av;
    av.frame_free(&pending_);
    av.frame_free(&incoming_);
    av.packet_free(&packet_);
  }
  Decoding(const Decoding&) = delete;
  Decoding& operator=(const Decoding&) = delete;

  void run();

 private:
  bool allocate();
  bool take_frames();
  bool accept(AVFrame* frame);
  bool emit_pending_until(int64_t timestamp, bool to_the_end);
  bool keep(int64_t index);
  void fail(double seconds, const std::string& what);
  bool stopped() {
    std::lock_guard<std::mutex> hold(p_->lock);
    return p_->stop;
  }

  Pass* p_;
  Opened* opened_;
  AVPacket* packet_ = nullptr;
  AVFrame* incoming_ = nullptr;
  AVFrame* pending_ = nullptr;   // the picture shown last, not yet replaced
  bool have_pending_ = false;
  int64_t pending_time_ = 0;
  std::shared_ptr<Shown> pending_shown_;   // handed on, once a frame of the animation shows it
  int64_t next_ = 0;               // the next frame of the animation to make
  double last_seconds_ = 0;        // of the last picture decoded, for messages
};

bool Decoding::allocate() {
  const VideoLibrary& av = *opened_->av;
  packet_ = av.packet_alloc();
  incoming_ = av.frame_alloc();
  pending_ = av.frame_alloc();
  if (packet_ && incoming_ && pending_) return true;
  fail(0, "no memory for decoding");
  return false;
}

void Decoding::fail(double seconds, const std::string& what) {
  std::lock_guard<std::mutex> hold(p_->lock);
  if (p_->failed_from >= 0) return;
  p_->failed_from = next_;
  p_->failure = "cannot be decoded at " + video_time_text(seconds) + ": " + what;
  p_->changed.notify_all();
}

// What a picture kept for the workers takes, by its own size: a clip's
// pictures may change size on the way.
size_t kept_picture_bytes(const Shown& shown) {
  return static_cast<size_t>(shown.width) * static_cast<size_t>(shown.height) * 4;
}

// Room for one more frame that shows `shown`: fewer frames kept than the
// pass asks for, and the pictures they show, each counted once, within
// MAX_FRAMES_AHEAD_BYTES; two frames are kept whatever their size.
bool room_for(const Pass& p, const Shown& shown) {
  if (p.kept.size() >= p.ahead) return false;
  if (shown.kept_frames > 0 || p.kept.size() < 2) return true;
  return p.kept_bytes + kept_picture_bytes(shown) <= MAX_FRAMES_AHEAD_BYTES;
}

bool Decoding::keep(int64_t index) {
  std::unique_lock<std::mutex> hold(p_->lock);
  Shown& shown = *pending_shown_;
  p_->changed.wait(hold, [&] { return p_->stop || room_for(*p_, shown); });
  if (p_->stop) return false;
  if (shown.kept_frames++ == 0) p_->kept_bytes += kept_picture_bytes(shown);
  p_->kept.emplace(index, pending_shown_);
  p_->changed.notify_all();
  return true;
}

// The pending picture made frame of every tick before `timestamp` (or of
// all the animation's frames left); false when the pass is over.
bool Decoding::emit_pending_until(int64_t timestamp, bool to_the_end) {
  while (next_ < p_->timing.frames && (to_the_end || tick_before(*p_, next_, timestamp))) {
    if (!pending_shown_) {
      auto shown = std::make_shared<Shown>();
      shown->av = opened_->av;
      shown->turn = p_->probe.turn;
      shown->made.seconds = seconds_of(*p_, pending_time_);
      const bool across = shown->turn == 90 || shown->turn == 270;
      shown->width = across ? pending_->height : pending_->width;
      shown->height = across ? pending_->width : pending_->height;
      shown->decoded = opened_->av->frame_alloc();
      if (!shown->decoded || opened_->av->frame_ref(shown->decoded, pending_) < 0) {
        fail(shown->made.seconds, "no memory for a decoded picture");
        return false;
      }
      pending_shown_ = std::move(shown);
    }
    if (!keep(next_)) return false;
    ++next_;
  }
  return next_ < p_->timing.frames;
}

// A decoded picture: it replaces the one shown before from its timestamp on.
bool Decoding::accept(AVFrame* frame) {
  const VideoLibrary& av = *opened_->av;
  int64_t timestamp = frame_timestamp(frame);
  if (timestamp == AV_NOPTS_VALUE) {
    const int64_t step = p_->probe.untimed_step > 0 ? p_->probe.untimed_step : 1;
    timestamp = have_pending_ ? pending_time_ + step : p_->probe.start;
  }
  last_seconds_ = seconds_of(*p_, timestamp);
  if (frame_damaged(frame)) {
    fail(last_seconds_, "the decoder found a damaged picture");
    return false;
  }
  // A picture whose time is not after the last one's replaces it: that one
  // is never shown.
  if (have_pending_ && timestamp > pending_time_ && !emit_pending_until(timestamp, false)) return false;
  av.frame_unref(pending_);
  av.frame_move_ref(pending_, frame);
  pending_shown_.reset();
  pending_time_ = timestamp;
  have_pending_ = true;
  return true;
}

// Every picture the decoder has ready; false when the pass is over or failed.
bool Decoding::take_frames() {
  const VideoLibrary& av = *opened_->av;
  for (;;) {
    const int status = av.receive_frame(opened_->decoder, incoming_);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
    if (status < 0) {
      fail(last_seconds_, words_for(av, status));
      return false;
    }
    // Some decoders (GIF's) say on this thread that a picture is damaged
    // and hand it out all the same, partly decoded.
    if (logged_error()[0] != '\0') {
      const int64_t timestamp = frame_timestamp(incoming_);
      fail(timestamp != AV_NOPTS_VALUE ? seconds_of(*p_, timestamp) : last_seconds_,
           std::string("the decoder found a damaged picture (") + logged_error() + ")");
      av.frame_unref(incoming_);
      return false;
    }
    const bool going_on = accept(incoming_);
    av.frame_unref(incoming_);
    if (!going_on) return false;
  }
}

void Decoding::run() {
  if (!allocate()) return;
  const VideoLibrary& av = *opened_->av;
  for (;;) {
    if (stopped()) return;
    forget_log();
    const int status = av.read_frame(opened_->format, packet_);
    if (status == AVERROR_EOF && logged_error()[0] == '\0') break;
    if (status < 0) {
      fail(last_seconds_, "the file ends in damage (" + words_for(av, status) + ")");
      return;
    }
    // A demuxer that meets damage may say so and then end as if the file
    // ended there (GIF's at a block it does not know): the rest of the
    // clip would be lost in silence.
    if (logged_error()[0] != '\0') {
      fail(last_seconds_, std::string("its data is damaged (") + logged_error() + ")");
      av.packet_unref(packet_);
      return;
    }
    if (packet_->stream_index != opened_->stream) {
      av.packet_unref(packet_);
      continue;
    }
    const double at = packet_->pts != AV_NOPTS_VALUE ? seconds_of(*p_, packet_->pts) : last_seconds_;
    const int sent = av.send_packet(opened_->decoder, packet_);
    av.packet_unref(packet_);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      fail(at, words_for(av, sent));
      return;
    }
    if (!take_frames()) return;
  }
  // The pictures the decoder still holds, then the last one to the end.
  const int flushed = av.send_packet(opened_->decoder, nullptr);
  if (flushed < 0 && flushed != AVERROR_EOF) {
    fail(last_seconds_, words_for(av, flushed));
    return;
  }
  if (!take_frames()) return;
  if (!have_pending_) {
    fail(0, "no picture of it decodes");
    return;
  }
  emit_pending_until(0, true);
}

void decode_pass(Pass* p) {
  Opened opened;
  std::string problem;
  if (!open_container(p->name, &opened, &problem) || !open_decoder(&opened, &problem)) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->failed_from = 0;
    p->failure = "no longer opens: " + problem;
    p->changed.notify_all();
    return;
  }
  Decoding decoding(p, &opened);
  decoding.run();
}

// Waits until frame `index` is kept, or cannot be made, or the pass stops
// (false then, or when `progress` says stop), holding the pass's lock when
// it returns.
bool wait_for_frame(std::unique_lock<std::mutex>& hold, int64_t index, const Progress& progress) {
  for (;;) {
    const bool ready = pass->changed.wait_for(hold, TAKE_POLL, [&] {
      return pass->stop || pass->kept.count(index) != 0 || (pass->failed_from >= 0 && index >= pass->failed_from);
    });
    if (pass->stop) return false;
    if (ready) return true;
    hold.unlock();
    const bool stopped = progress.stopped();
    hold.lock();
    if (stopped) return false;
  }
}

}  // namespace

bool video_pass_start(const std::string& name, const VideoProbe& probe, const VideoTiming& timing,
                      int frames_ahead) {
  video_pass_stop();
  pass = std::make_unique<Pass>();
  pass->name = name;
  pass->probe = probe;
  pass->timing = timing;
  pass->ahead = static_cast<size_t>(std::max(frames_ahead, 2));
  pass->thread = std::thread(decode_pass, pass.get());
  return true;
}

int video_frame_size(int64_t index, int32_t* width, int32_t* height, const Progress& progress) {
  if (!pass) return 0;
  std::unique_lock<std::mutex> hold(pass->lock);
  if (!wait_for_frame(hold, index, progress)) return 0;
  const auto found = pass->kept.find(index);
  if (found == pass->kept.end()) return 0;
  *width = found->second->width;
  *height = found->second->height;
  return 1;
}

int video_take_frame(int64_t index, std::shared_ptr<const VideoFrame>* frame, std::string* problem,
                     const Progress& progress) {
  problem->clear();
  if (!pass) return 0;
  std::unique_lock<std::mutex> hold(pass->lock);
  if (!wait_for_frame(hold, index, progress)) return 0;
  const auto found = pass->kept.find(index);
  if (found == pass->kept.end()) {
    *problem = pass->failure;
    return 0;
  }
  std::shared_ptr<Shown> shown = std::move(found->second);
  pass->kept.erase(found);
  if (--shown->kept_frames == 0) pass->kept_bytes -= kept_picture_bytes(*shown);
  pass->changed.notify_all();
  hold.unlock();
  convert_shown(shown.get());
  if (!shown->problem.empty()) {
    *problem = "cannot be decoded at " + video_time_text(shown->made.seconds) + ": " + shown->problem;
    return 0;
  }
  *frame = std::shared_ptr<const VideoFrame>(shown, &shown->made);
  return 1;
}

void video_pass_stop() {
  if (!pass) return;
  {
    std::lock_guard<std::mutex> hold(pass->lock);
    pass->stop = true;
    pass->changed.notify_all();
  }
  if (pass->thread.joinable()) pass->thread.join();
  pass.reset();
}
