// The run from start-up to the end, owned by zorvex_main: the frame loop
// one frame at a time (or the parallel run), the /G pass before it, and
// one place that turns the way the run ended into the exit status.
#pragma once
#include <string>

#include "driver/run.h"

enum class RunEnd { refused, failed, succeeded };

// The whole program; returns the exit status.
int zorvex_main(int argc, char** argv);

int start_up(Run* run);
void convert_all(Run* run);
// Puts away what the run set up, in reverse order; safe to call twice.
void shut_down(Run* run);
// Commits or discards the animation, says so, and gives the exit status:
// 0 success, 2 refused, 128 + n after signal n, 1 otherwise.
int finish_run(RunEnd end, const std::string& output_name);

// Shuts the run down on every way out of its scope.
class RunGuard {
 public:
  explicit RunGuard(Run* run) : run_(run) {}
  ~RunGuard() { shut_down(run_); }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  Run* run_;
};
