#include "driver/parallel_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "colour/fitting.h"
#include "display/video.h"
#include "colour/palette_select.h"
#include "driver/cancel_check.h"
#include "driver/frame_pipeline.h"
#include "driver/frame_quality.h"
#include "driver/frame_steps.h"
#include "driver/frame_source.h"
#include "driver/work_budget.h"
#include "memory/arena.h"
#include "picture/frame_scaling.h"
#include "platform/cpus.h"
#include "platform/signals.h"
#include "platform/work_dir.h"
#include "stage/report.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

namespace {

// How often the writer answers the keyboard and the signals while it waits
// for a frame: far more often than anyone presses a key.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);
// Frames under way at once, for each worker: enough that a worker never
// waits for the writer, few enough that memory stays flat.
constexpr int FRAMES_PER_WORKER = 2;
// How long the workers get to notice a stop before they are interrupted.
constexpr auto STRAGGLER_WAIT = std::chrono::milliseconds(5);

enum class Pass { gather, convert };

struct Shared;

// The frame's messages, kept in its record as text mode would print them
// (display_message_sink): shown when the writer comes to the frame.
class RecordSink final : public MessageSink {
 public:
  RecordSink(Shared* shared, struct FrameRecord* record) : shared_(shared), record_(record) {}
  void show(const char* const* lines, bool own_line) override;

 private:
  Shared* shared_;
  FrameRecord* record_;
};

// What a frame hands on while it is under way, read and written under the
// lock only: its text for the writer, and for the next frame its palette,
// then its final pixels.
struct Handover {
  std::string text;              // what the frame says, exactly as text mode prints it
  std::size_t status_end = 0;    // the text up to the end of its status line; 0: no status line yet
  std::size_t shown = 0;         // the writer's: how much of the text is printed
  bool palette_known = false;    // `palette` is final (the next frame may take it)
  Palette palette{};
  bool final_known = false;      // settled.frame and settled.carry_out are final
  bool done = false;
  int result = 0;
};

// One frame from the moment it is handed out until the writer is done with
// it: its job, made on the writer's thread; what it hands on; and what its
// worker makes of it, the writer's once `done` is set.
struct FrameRecord {
  FrameRecord(Shared* shared, int16_t frame) : sink(shared, this) { job.frame = frame; }
  FrameJob job;
  RecordSink sink;               // where the frame's messages go
  Handover handover;
  MadeFrame made;
  SettledFrame settled;
};

// Everything the writer and the workers share during one pass.
struct Shared {
  Run* run = nullptr;
  Pass pass = Pass::convert;
  Palette chain_start{};         // the palette before the pass's first frame
  DitherCarry carry_start;       // the error before the pass's first frame (/D)
  AnimationHistogram* histogram = nullptr;   // gather: every frame's colours, added in frame order

  std::mutex lock;
  // Each waits for one thing, so a change wakes only those who wait for it.
  std::condition_variable said;        // the writer: a record's text or its end, a worker's end
  std::condition_variable jobs_ready;  // idle workers: a job, or the end of the pass
  std::condition_variable palettes;    // workers waiting for the palette or the final pixels of the frame before
  std::deque<std::unique_ptr<FrameRecord>> records;   // in frame order, from the oldest still needed
  std::deque<FrameRecord*> jobs;                      // handed out, not yet taken
  bool closing = false;                               // no more jobs come
  int running = 0;                                    // worker threads not yet at their end
  std::atomic<bool> stop{false};                      // the workers drop what they do
  WorkBudget budget;                                  // what the pictures under way take at once
};

void RecordSink::show(const char* const* lines, bool own_line) {
  std::lock_guard<std::mutex> hold(shared_->lock);
  std::string& text = record_->handover.text;
  if (own_line) text += '\n';
  for (const char* const* line = lines; *line; ++line) text.append(*line).append("\n");
  shared_->said.notify_one();
}

// The record of frame `frame`, while it is kept (the lock held): the one
// place that looks a frame up.
FrameRecord* kept_record(const Shared& shared, int16_t frame) {
  for (const auto& kept : shared.records)
    if (kept->job.frame == frame) return kept.get();
  return nullptr;
}

Progress worker_progress(Shared* shared) {
  return Progress{[](void* context) { return static_cast<Shared*>(context)->stop.load() ? 0 : 1; }, shared};
}

std::string worker_file(const char* component, int worker) {
  return work_path((std::string(component) + "." + std::to_string(worker)).c_str());
}

// The frame before, as a worker sees it: waited for until it has got that
// far. The writer keeps the frame before until this one is done.
class FrameBeforeAwaited final : public FrameBefore {
 public:
  FrameBeforeAwaited(Shared* shared, const FrameRecord& record)
      : shared_(shared), first_(record.job.frame == shared->run->settings.first_frame) {
    std::lock_guard<std::mutex> hold(shared->lock);
    before_ = first_ ? nullptr : kept_record(*shared, static_cast<int16_t>(record.job.frame - 1));
  }
  // The error the frame before leaves is not known yet: zero stands in for
  // it, and the start is put right once it is.
  bool carry_guess(DitherCarry* carry) override {
    *carry = DitherCarry{};
    return false;
  }
  bool palette(Rgb* previous) override {
    if (first_) {
      std::memcpy(previous, shared_->chain_start, PALETTE_BYTES);
      return true;
    }
    const Handover* handover = wait_for([](const Handover& h) { return h.palette_known; });
    if (handover) std::memcpy(previous, handover->palette, PALETTE_BYTES);
    return handover != nullptr;
  }
  bool settled(SettledView* view) override {
    *view = SettledView{};
    view->carry = shared_->carry_start;
    if (first_) return true;
    if (!wait_for([](const Handover& h) { return h.final_known; })) return false;
    settled_view(before_->settled, view);
    return true;
  }

 private:
  // The frame before's handover once `known` holds of it; null when that
  // frame failed or the pass stops (this frame then counts for nothing).
  template <class Known>
  const Handover* wait_for(Known known) {
    if (!before_) return nullptr;
    std::unique_lock<std::mutex> hold(shared_->lock);
    const Handover& handover = before_->handover;
    shared_->palettes.wait(hold, [&] { return known(handover) || handover.done || shared_->stop.load(); });
    return known(handover) ? &handover : nullptr;
  }

  Shared* shared_;
  bool first_;
  FrameRecord* before_ = nullptr;
};

// What a worker does beside the frame's stages: holds a share of the work
// budget while the picture is read, and hands its text, palette and final
// pixels on through the record.
class WorkerHooks final : public FrameHooks {
 public:
  WorkerHooks(Shared* shared, FrameRecord* record) : shared_(shared), record_(record) {}

  StageHooks stage() override { return {worker_progress(shared_), nullptr}; }
  bool hold_share(const FrameJob& job) override {
    share_ = std::make_unique<BudgetShare>(&shared_->budget, job.frame, picture_needs(job));
    return share_->held();
  }
  void share_done() override {
    if (share_) share_->give_back();
  }
  void status(const FrameJob& job) override {
    const FrameCount count = shared_->run->source->count(job.frame);
    std::lock_guard<std::mutex> hold(shared_->lock);
    Handover& handover = record_->handover;
    handover.text += frame_status_text(count.shown, count.total, job.colour_pass);
    handover.status_end = handover.text.size();
    shared_->said.notify_one();
  }
  void palette_known(const Rgb* palette) override {
    std::lock_guard<std::mutex> hold(shared_->lock);
    std::memcpy(record_->handover.palette, palette, PALETTE_BYTES);
    record_->handover.palette_known = true;
    shared_->palettes.notify_all();
  }
  void final_known() override {
    std::lock_guard<std::mutex> hold(shared_->lock);
    record_->handover.final_known = true;
    shared_->palettes.notify_all();
  }

 private:
  // What the frame's picture will take while it is read and resampled (a
  // clip's frame waits for its decoding here, before it asks for a share).
  WorkNeeds picture_needs(const FrameJob& job) {
    const FrameSettings& settings = job.settings;
    const bool transparency = settings.colour.rules && settings.colour.rules->transparent >= 0;
    PictureWork work;
    work.frame_width = settings.size.width;
    work.components = transparency ? MAX_COMPONENTS : COLOUR_COMPONENTS;
    work.sample_bytes = sample_rounding(settings) == SampleRounding::once ? 2 : 1;   // fine samples along rows
    const PictureCost cost = shared_->run->source->cost(job.frame, job.name, work, stage().progress);
    return {cost.memory, cost.disk};
  }

  Shared* shared_;
  FrameRecord* record_;
  std::unique_ptr<BudgetShare> share_;
};

void work_on(Shared* shared, FrameRecord* record, PictureReader* reader, ComponentFiles* files) {
  ThreadMessageSink messages(&record->sink);
  FrameSource* source = shared->run->source.get();
  FrameJob& job = record->job;
  // A name found in frame order came with the job; any other is the frame's to find.
  if (!source->names_in_order()) source->name(job.frame, &job.name);
  const FrameTools tools{source, &shared->run->output, reader, files};
  WorkerHooks hooks(shared, record);
  FrameBeforeAwaited before(shared, *record);
  const int result = make_frame(job, tools, &hooks, &before, &record->made) &&
                     (job.colour_pass || settle_frame(job, tools, &hooks, &before, &record->made, &record->settled));
  std::lock_guard<std::mutex> hold(shared->lock);
  Handover& handover = record->handover;
  handover.result = result;
  handover.done = true;
  shared->said.notify_one();
  // The next frame may be waiting for a palette or pixels this one will never have.
  if (!handover.palette_known || !handover.final_known) shared->palettes.notify_all();
}

void take_jobs(Shared* shared, int worker) {
  ComponentFiles files({worker_file("red", worker), worker_file("green", worker), worker_file("blue", worker),
                        worker_file("alpha", worker)});
  PictureReader reader;
  for (;;) {
    FrameRecord* record = nullptr;
    {
      std::unique_lock<std::mutex> hold(shared->lock);
      shared->jobs_ready.wait(hold,
                              [&] { return !shared->jobs.empty() || shared->closing || shared->stop.load(); });
      if (shared->stop.load() || shared->jobs.empty()) return;
      record = shared->jobs.front();
      shared->jobs.pop_front();
    }
    work_on(shared, record, &reader, &files);
  }
}

void worker_main(Shared* shared, int worker) {
  take_jobs(shared, worker);
  std::lock_guard<std::mutex> hold(shared->lock);
  --shared->running;
  shared->said.notify_one();
}

// ---- the writer ----------------------------------------------------------

class Pool {
 public:
  Pool(Shared* shared, int workers) : shared_(shared) {
    // Started with the ending signals held back, the workers keep them so:
    // a signal goes to the main thread, which waits for keys.
    EndingSignalsHeld held;
    std::lock_guard<std::mutex> hold(shared->lock);
    // Under a limit on processes or address space, the threads that could
    // be started do the work of all.
    try {
      threads_.reserve(static_cast<std::size_t>(workers));
      for (int w = 0; w < workers; ++w) {
        threads_.emplace_back(worker_main, shared, w);
        ++shared->running;
      }
    } catch (const std::exception&) {
      // std::system_error (EAGAIN) from a thread, or bad_alloc: those
      // started so far are the pool.
    }
  }
  int started() const { return static_cast<int>(threads_.size()); }
  ~Pool() {
    std::unique_lock<std::mutex> hold(shared_->lock);
    shared_->closing = true;
    shared_->stop = true;
    shared_->jobs_ready.notify_all();
    shared_->palettes.notify_all();
    shared_->budget.abandon();
    // A worker stuck in a system call (the open of a FIFO no one writes)
    // is broken out of it, to see the stop, as the serial run is by the
    // signal that ends it.
    while (!shared_->said.wait_for(hold, STRAGGLER_WAIT, [&] { return shared_->running == 0; })) {
      for (auto& thread : threads_) interrupt_thread(thread);
    }
    hold.unlock();
    for (auto& thread : threads_) thread.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

 private:
  Shared* shared_;
  std::vector<std::thread> threads_;
};

// The next frame handed out to a worker, its job made here. In the list
// form its picture's name is found here, in order, as the inline run finds
// it (the skipped lines said into the frame's record); false when the list
// ran out (the record then holds the failure). A numbered picture's name is
// the worker's to find: its look-up opens the file, which may take a while.
bool hand_out(Shared* shared, int16_t frame) {
  auto record = std::make_unique<FrameRecord>(shared, frame);
  const Run& run = *shared->run;
  FrameJob& job = record->job;
  job.settings = frame_settings(run, frame);
  job.settings.notes = &record->sink;
  job.colour_pass = shared->pass == Pass::gather;
  bool named = true;
  if (run.source->names_in_order()) {
    ThreadMessageSink messages(&record->sink);
    named = run.source->name(frame, &job.name) != 0;
  }
  std::lock_guard<std::mutex> hold(shared->lock);
  FrameRecord* queued = record.get();
  shared->records.push_back(std::move(record));
  if (named) {
    shared->jobs.push_back(queued);
    shared->jobs_ready.notify_one();
  } else {
    queued->handover.done = true;
  }
  return named;
}

// Whether the user or a signal stops the run now. The serial loop looks at
// the keyboard a few hundred times a frame, and so at every key waiting
// (a plain key is used up, ESC asks): so does the writer, before it goes on
// to the next frame. Before its status line is out, a frame only answers
// the signals, as the serial loop does.
bool stop_asked(bool status_out) {
  if (!status_out) return signal_received() != 0;
  do {
    if (cancel_check()) return true;
  } while (keyboard_key_waiting());
  return false;
}

// The frame's text printed as it comes, ESC, BACKSPACE and the signals
// answered meanwhile, until the frame is done: 1 when it was made, 0 when
// the run stops (its failure said, or the user's cancel). As in the serial
// loop, a key is looked at only once the frame's status line is out, and
// at least once for every frame.
int follow(Shared* shared, FrameRecord* record) {
  for (;;) {
    std::string fresh;
    bool status_out, done;
    Handover& handover = record->handover;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      fresh.assign(handover.text, handover.shown, std::string::npos);
      handover.shown = handover.text.size();
      status_out = handover.status_end != 0;
      done = handover.done;
    }
    if (!fresh.empty()) {
      std::fwrite(fresh.data(), 1, fresh.size(), stdout);
      std::fflush(stdout);
    }
    // A frame that failed has said why, and the run ends there.
    if (done && !handover.result) return 0;
    if (stop_asked(status_out)) return 0;
    if (done) return 1;
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->said.wait_for(hold, POLL_INTERVAL, [&] { return handover.done || handover.text.size() > handover.shown; });
  }
}

// The frame, settled and built by its worker, written.
int write_record(Shared* shared, FrameRecord* record) {
  const int16_t frame = record->job.frame;
  BuiltFrame first_built;
  if (frame == shared->run->settings.first_frame + 1) {
    std::lock_guard<std::mutex> hold(shared->lock);
    if (const FrameRecord* before = kept_record(*shared, static_cast<int16_t>(frame - 1)))
      first_built = before->settled.built;
  }
  return write_settled_frame(shared->run, frame, record->settled, first_built);
}

void say_workers_started(int started, int workers) {
  if (started == 0)
    std::fprintf(stderr, "ZORVEX: no worker thread could be started; the frames are made one at a time.\n");
  else
    std::fprintf(stderr, "ZORVEX: only %d of %d worker threads could be started; the run goes on with %d.\n",
                 started, workers, started);
}

// One pass over every frame; 0 when it stopped.
int run_pass(Shared* shared, Workers* workers) {
  const RunSettings& settings = shared->run->settings;
  Pool pool(shared, workers->count);
  // /G's two passes each start their threads: the user hears of it once.
  if (pool.started() < workers->count && !workers->short_said) {
    say_workers_started(pool.started(), workers->count);
    workers->short_said = true;
  }
  if (pool.started() == 0) return PARALLEL_NOT_RUN;
  const int window = FRAMES_PER_WORKER * pool.started();
  int16_t next = settings.first_frame;
  bool named = true;
  int result = 1;
  for (int16_t frame = settings.first_frame; frame < settings.end_frame; ++frame) {
    while (named && next < settings.end_frame && next - frame < window) named = hand_out(shared, next++);
    FrameRecord* record = nullptr;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      // The frame before this one stays until this one is done: its palette
      // may be asked for. Those before it are of no more use.
      while (shared->records.front()->job.frame < frame - 1) shared->records.pop_front();
      record = kept_record(*shared, frame);
    }
    if (!follow(shared, record) || (shared->pass == Pass::convert && !write_record(shared, record))) {
      result = 0;
      break;
    }
    if (shared->pass == Pass::gather) {
      // In frame order, like the serial loop.
      shared->histogram->add(record->made.colours);
      ColourList().swap(record->made.colours);
    }
  }
  shared->stop = true;
  return result;
}

}  // namespace

int convert_in_parallel(Run* run, Workers* workers) {
  Shared shared;
  shared.run = run;
  shared.pass = Pass::convert;
  std::memcpy(shared.chain_start, run->state.palette, PALETTE_BYTES);
  shared.carry_start = run->state.carry;
  return run_pass(&shared, workers);
}

int gather_in_parallel(Run* run, Workers* workers, AnimationHistogram* histogram) {
  Shared shared;
  shared.run = run;
  shared.pass = Pass::gather;
  shared.histogram = histogram;
  return run_pass(&shared, workers);
}

Workers frame_workers(const RunSettings& settings) {
  Workers workers;
  // The graphics display shows one frame's work at a time.
  if (graphics_on) return workers;
  const int asked = settings.workers ? settings.workers : std::min<int>(usable_cpus(), MAX_WORKERS);
  workers.count = std::max(1, std::min(asked, settings.end_frame - settings.first_frame));
  return workers;
}
