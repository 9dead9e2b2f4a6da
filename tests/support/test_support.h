// Shared helpers of the tests: scratch directories, running the zorvex
// binary, reading files whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A fresh empty directory under the build tree, made the current directory
// for the scope of the object and removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);

struct RunResult {
  int status = -1;        // exit status, or 128 + signal
  std::string out;        // standard output
  std::string err;        // standard error
};

// Runs a program with arguments in the current directory, feeding `input` on
// standard input (then end of input).
RunResult run_program(const std::vector<std::string>& argv, const std::string& input = "");
RunResult run_zorvex(const std::vector<std::string>& args, const std::string& input = "");

// Runs the program's main in a child process, standard input and output on
// the null device, after `prepare` (a test-only switch) in the child. On
// POSIX the child is forked from the test; Windows has no fork, and there
// the child is the built program, which no switch of the test reaches:
// `prepare` must be null where CHILD_TAKES_A_SWITCH is false.
int run_main_in_child(const std::vector<std::string>& args, void (*prepare)());
extern const bool CHILD_TAKES_A_SWITCH;

// Whether a test can run the build machine's programs (Pillow's Python): the
// Windows build's tests under wine cannot, for wine gives a Windows program
// neither the output nor the exit status of a Linux one.
extern const bool BUILD_MACHINE_PROGRAMS_RUN;
#define SKIP_WITHOUT_BUILD_MACHINE_PROGRAMS()    \
  if (!test_support::BUILD_MACHINE_PROGRAMS_RUN) \
  GTEST_SKIP() << "not on Windows: Pillow runs on the build machine, whose programs wine does not run for a test"

// Captures what the process itself prints on standard output while f runs.
std::string capture_stdout(void (*f)(void*), void* context);

}  // namespace test_support
