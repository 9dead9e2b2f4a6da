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
#include "driver/picture_names.h"
#include "driver/video_input.h"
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

// One frame from the moment it is handed out until the writer is done with
// it. The worker fills it; the fields under "shared" are read and written
// under the lock only, the results are the writer's once `done` is set.
struct FrameRecord {
  int16_t frame = 0;
  std::string name;
  // shared
  std::string text;              // what the frame says, exactly as text mode prints it
  std::size_t status_end = 0;    // the text up to the end of its status line; 0: no status line yet
  bool palette_known = false;    // `palette` is final (the next frame may take it)
  bool done = false;
  int result = 0;
  std::size_t shown = 0;         // the writer's: how much of the text is printed
  // results
  Palette palette{};
  Raster* fitted = nullptr;      // rows in the file's line order
  bool bottom_up = false;
  bool with_alpha = false;
  DitherCarry guessed_out;       // the outgoing error after a zero incoming one (/D)
  ComponentPlanes planes;        // the components, for putting the start right (/D) or matching (/Q)
  bool source_bottom_up = false; // planes' rows upside down from the frame's (/Q)
  // shared: `fitted` is final, upright and its start put right (/D), and
  // true_out the error it leaves the next frame
  bool final_known = false;
  DitherCarry true_out;
  BuiltFrame built;              // the frame as the animation holds it
  ColourList colours;            // gather: the frame's colours and their counts

  ~FrameRecord() {
    raster_free(fitted);
    arena_free_if_set(built.bytes);
  }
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

// The frame's messages, kept in its record as text mode would print them
// (display_message_sink): shown when the writer comes to the frame.
class RecordSink final : public MessageSink {
 public:
  RecordSink(Shared* shared, FrameRecord* record) : shared_(shared), record_(record) {}
  void show(const char* const* lines, bool own_line) override {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (own_line) record_->text += '\n';
    for (const char* const* line = lines; *line; ++line) record_->text.append(*line).append("\n");
    shared_->said.notify_one();
  }

 private:
  Shared* shared_;
  FrameRecord* record_;
};

Progress worker_progress(Shared* shared) {
  return Progress{[](void* context) { return static_cast<Shared*>(context)->stop.load() ? 0 : 1; }, shared};
}

std::string worker_file(const char* component, int worker) {
  return work_path((std::string(component) + "." + std::to_string(worker)).c_str());
}

void show_status_line(Shared* shared, FrameRecord* record) {
  const FrameCount count = frame_count(shared->run->settings, record->frame);
  std::lock_guard<std::mutex> hold(shared->lock);
  record->text += frame_status_text(count.shown, count.total, shared->pass == Pass::gather);
  record->status_end = record->text.size();
  shared->said.notify_one();
}

// The picture opened, its status line out, its preview read: as
// load_frame_picture does it for the serial loop.
int open_frame_picture(Shared* shared, FrameRecord* record, PictureReader* reader, const StageHooks& hooks) {
  if (!open_frame_source(shared->run->settings, record->frame, record->name, reader, hooks.progress)) return 0;
  show_status_line(shared, record);
  if (read_picture_preview(reader, hooks)) return 1;
  close_picture(reader);
  return 0;
}

// The palette of the frame before, once it is known; false when that frame
// failed or the pass stops (this frame then counts for nothing).
bool previous_palette(Shared* shared, FrameRecord* record, Palette* previous) {
  std::unique_lock<std::mutex> hold(shared->lock);
  if (record->frame == shared->run->settings.first_frame) {
    std::memcpy(*previous, shared->chain_start, PALETTE_BYTES);
    return true;
  }
  // The writer keeps the frame before until this one is done.
  FrameRecord* before = nullptr;
  for (const auto& kept : shared->records)
    if (kept->frame == record->frame - 1) before = kept.get();
  if (!before) return false;
  shared->palettes.wait(hold, [&] { return before->palette_known || before->done || shared->stop.load(); });
  if (!before->palette_known) return false;
  std::memcpy(*previous, before->palette, PALETTE_BYTES);
  return true;
}

// The frame before, once its pixels are final; null when it failed or the
// pass stops.
const FrameRecord* final_frame_before(Shared* shared, FrameRecord* record) {
  std::unique_lock<std::mutex> hold(shared->lock);
  const FrameRecord* before = nullptr;
  for (const auto& kept : shared->records)
    if (kept->frame == record->frame - 1) before = kept.get();
  if (!before) return nullptr;
  shared->palettes.wait(hold, [&] { return before->final_known || before->done || shared->stop.load(); });
  return before->final_known ? before : nullptr;
}

// The frame made final where it was fitted: its start put right with the
// error the frame before leaves it (/D; a chain from frame to frame, but a
// short step each), turned upright, then built as the animation holds it
// against the frame before, so that the writer only writes.
int finish_frame_of(Shared* shared, FrameRecord* record, const FrameSettings& settings) {
  const Run& run = *shared->run;
  const bool first = record->frame == run.settings.first_frame;
  const bool refit = settings.colour.dither && !eight_bit_components(settings);
  // The frame before, final, waited for once and only when first needed.
  const FrameRecord* before = nullptr;
  auto have_before = [&] { return first || before || (before = final_frame_before(shared, record)); };
  if (refit) {
    if (!have_before()) return 0;
    ColourSettings colour = settings.colour;
    colour.with_alpha = record->with_alpha;
    DitherCarry outgoing = record->guessed_out;
    if (refit_with_true_carry(record->planes.plane, record->palette, run.output.size, colour, DitherCarry{},
                              before ? before->true_out : shared->carry_start, record->fitted->pixels,
                              record->fitted->bytes_per_row, &outgoing) < 0)
      return 0;
    record->true_out = outgoing;
  }
  const bool source_bottom_up = record->bottom_up;
  if (record->bottom_up) flip_rows(record->fitted);
  record->bottom_up = false;
  if (quality_frames(settings)) {
    // Its entries matched to the final palette of the frame before, in
    // frame order as the chain goes.
    if (!have_before()) return 0;
    record->source_bottom_up = source_bottom_up;
    if (!match_quality_frame(settings, before ? before->fitted : nullptr, record->fitted, &record->planes,
                             source_bottom_up, before ? &before->planes : nullptr,
                             before && before->source_bottom_up))
      return 0;
    std::memcpy(record->palette, record->fitted->palette, PALETTE_BYTES);
  }
  {
    std::lock_guard<std::mutex> hold(shared->lock);
    record->final_known = true;
    shared->palettes.notify_all();
  }
  if (!have_before()) return 0;
  return build_frame_ahead(run, before ? before->fitted : nullptr, record->fitted, &record->built);
}

void publish_palette(Shared* shared, FrameRecord* record) {
  std::lock_guard<std::mutex> hold(shared->lock);
  record->palette_known = true;
  shared->palettes.notify_all();
}

// What the frame's picture will take while it is read and resampled. A
// video frame's comes from its own picture, decoded: so the frame waits
// for the decoder here, before it asks for its share, and a frame that
// holds a share never waits for the decoder, whose queue may be full of
// frames that wait for that share.
WorkNeeds picture_needs(const Shared& shared, const FrameRecord& record, const FrameSettings& settings,
                        const Progress& progress) {
  const bool transparency = settings.colour.rules && settings.colour.rules->transparent >= 0;
  const int components = transparency ? MAX_COMPONENTS : COLOUR_COMPONENTS;
  const int sample_bytes = sample_rounding(settings) == SampleRounding::once ? 2 : 1;   // fine samples along rows
  const RunSettings& run_settings = shared.run->settings;
  const PictureCost cost =
      run_settings.video_mode
          ? video_frame_cost(run_settings, record.frame, settings.size.width, components, sample_bytes, progress)
          : picture_cost(record.name.c_str(), settings.size.width, components, sample_bytes);
  return {cost.memory, cost.disk};
}

int convert_frame_of(Shared* shared, FrameRecord* record, PictureReader* reader, ComponentFiles* files,
                     RecordSink* sink) {
  const Run& run = *shared->run;
  const StageHooks hooks{worker_progress(shared), nullptr};
  FrameSettings settings = frame_settings(run, record->frame);
  settings.notes = sink;
  BudgetShare share(&shared->budget, record->frame, picture_needs(*shared, *record, settings, hooks.progress));
  if (!share.held()) return 0;
  if (!open_frame_picture(shared, record, reader, hooks)) return 0;
  record->with_alpha = frame_has_alpha(*reader, settings);
  record->bottom_up = picture_bottom_up(*reader) != 0;
  PaletteChoice choice;
  const int chosen = resample_and_choose(reader, files, settings, record->with_alpha, &choice, hooks);
  close_picture(reader);
  // The components are at frame size now: what is left is alike for every
  // picture, and the wait for the palette before holds no share.
  share.give_back();
  if (!chosen) return 0;
  Palette previous{};
  if (palette_needs_previous(choice) && !previous_palette(shared, record, &previous)) {
    delete_component_files(*files);
    return 0;
  }
  palette_after(choice, previous, record->palette);
  publish_palette(shared, record);
  // The error the frame before leaves is not known yet: zero stands in for
  // it, and the start is put right once it is.
  if (!fit_frame(files, fitting_settings(settings, choice), record->with_alpha, record->palette, DitherCarry{},
                 &record->guessed_out, &record->fitted,
                 settings.colour.dither || quality_frames(settings) ? &record->planes : nullptr, hooks))
    return 0;
  if (choice.eight_bit) keep_eight_bit_entries(choice.colours8.data(), record->fitted);
  return finish_frame_of(shared, record, settings);
}

int gather_frame_of(Shared* shared, FrameRecord* record, PictureReader* reader, ComponentFiles* files) {
  const StageHooks hooks{worker_progress(shared), nullptr};
  const FrameSettings settings = frame_settings(*shared->run, record->frame);
  BudgetShare share(&shared->budget, record->frame, picture_needs(*shared, *record, settings, hooks.progress));
  if (!share.held()) return 0;
  if (!open_frame_picture(shared, record, reader, hooks)) return 0;
  FrameState scratch;   // the grey ramp the reading writes goes nowhere: no frame is made
  const int result = gather_frame_colours(reader, files, settings, &scratch, &record->colours, hooks, nullptr);
  close_picture(reader);
  return result;
}

void work_on(Shared* shared, FrameRecord* record, PictureReader* reader, ComponentFiles* files) {
  RecordSink sink(shared, record);
  ThreadMessageSink messages(&sink);
  const RunSettings& settings = shared->run->settings;
  // A video's frames have no names: looking one up would open files no one named.
  if (!settings.list_mode && !settings.video_mode)
    record->name = numbered_picture_name(settings.input_prefix, record->frame);
  const int result = shared->pass == Pass::convert ? convert_frame_of(shared, record, reader, files, &sink)
                                                   : gather_frame_of(shared, record, reader, files);
  std::lock_guard<std::mutex> hold(shared->lock);
  record->result = result;
  record->done = true;
  shared->said.notify_one();
  // The next frame may be waiting for a palette or pixels this one will never have.
  if (!record->palette_known || !record->final_known) shared->palettes.notify_all();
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

// The next frame handed out to a worker. In the list form its picture's
// name is found here, in order, as the serial loop finds it (the skipped
// lines said into the frame's record); false when the list ran out (the
// record then holds the failure). A numbered picture's name is the
// worker's to find: its look-up opens the file, which may take a while.
bool hand_out(Shared* shared, int16_t frame) {
  auto record = std::make_unique<FrameRecord>();
  record->frame = frame;
  Run* run = shared->run;
  run->frame = frame;
  RecordSink sink(shared, record.get());
  bool named = true;
  if (run->settings.list_mode) {
    ThreadMessageSink messages(&sink);
    named = next_frame_name(run, record->name) != 0;
  }
  std::lock_guard<std::mutex> hold(shared->lock);
  FrameRecord* queued = record.get();
  shared->records.push_back(std::move(record));
  if (named) {
    shared->jobs.push_back(queued);
    shared->jobs_ready.notify_one();
  } else {
    queued->done = true;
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
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      fresh.assign(record->text, record->shown, std::string::npos);
      record->shown = record->text.size();
      status_out = record->status_end != 0;
      done = record->done;
    }
    if (!fresh.empty()) {
      std::fwrite(fresh.data(), 1, fresh.size(), stdout);
      std::fflush(stdout);
    }
    // A frame that failed has said why, and the run ends there.
    if (done && !record->result) return 0;
    if (stop_asked(status_out)) return 0;
    if (done) return 1;
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->said.wait_for(hold, POLL_INTERVAL, [&] { return record->done || record->text.size() > record->shown; });
  }
}

// The frame, made final and built by its worker, written.
int write_record(Shared* shared, FrameRecord* record) {
  Run* run = shared->run;
  run->frame = record->frame;
  run->state.carry = record->true_out;
  std::memcpy(run->state.palette, record->palette, PALETTE_BYTES);
  BuiltFrame first_built;
  if (record->frame == run->settings.first_frame + 1) {
    std::lock_guard<std::mutex> hold(shared->lock);
    for (const auto& kept : shared->records)
      if (kept->frame == record->frame - 1) first_built = kept->built;
  }
  return write_converted_frame(run, record->fitted, record->built, first_built);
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
      while (shared->records.front()->frame < frame - 1) shared->records.pop_front();
      for (const auto& kept : shared->records)
        if (kept->frame == frame) record = kept.get();
    }
    if (!follow(shared, record) || (shared->pass == Pass::convert && !write_record(shared, record))) {
      result = 0;
      break;
    }
    if (shared->pass == Pass::gather) {
      // In frame order, like the serial loop.
      shared->histogram->add(record->colours);
      ColourList().swap(record->colours);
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
