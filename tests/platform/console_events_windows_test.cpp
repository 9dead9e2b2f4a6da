// Ctrl-C, Ctrl-Break, a console closed, log-off and shut-down end a run as
// SIGINT, SIGHUP and SIGTERM do on Linux: the earlier animation kept, the
// hidden entries gone, the exit status 128 + the signal. Each run is a
// child process (a death test) whose console event comes from a direct
// call of the handler the run installed, once the run is under way:
// wine's consoles deliver no GenerateConsoleCtrlEvent to a process group.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "platform/console_events_windows.h"
#include "platform/windows_test_support.h"
#include "support/test_support.h"

namespace {

using test_support::read_file;
using test_support::write_file;

// It begins as an FLI does (its size, the magic 0xAF11): only an earlier
// animation is ever replaced.
const std::vector<uint8_t> EARLIER = {13, 0, 0, 0, 0x11, 0xAF, 'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Fixed directories in the temporary folder: a death test's child runs the
// test again from its start, and must find the same ones. Not beside the
// test program: a Windows program's current directory holds 259 characters
// at most, which the build folder of a deep checkout passes.
std::string temporary_folder() {
  const std::u8string name = std::filesystem::temp_directory_path().u8string();
  std::string folder(name.begin(), name.end());
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

std::string run_directory(DWORD event) {
  return temporary_folder() + "zorvex-console-event-" + std::to_string(event);
}

// The pictures are shared by every run, and written once.
const char PICTURES[] = "zorvex-console-event-pictures";
constexpr int PICTURE_COUNT = 30;

void prepare(const std::string& directory) {
  const std::string pictures = temporary_folder() + PICTURES;
  if (windows_test::entries(pictures).size() != PICTURE_COUNT) {
    std::filesystem::create_directories(windows_test::wide(pictures));
    windows_test::write_pictures(pictures + "\\BLY", PICTURE_COUNT, 640, 480);
  }
  std::error_code ignored;
  std::filesystem::remove_all(windows_test::wide(directory), ignored);
  std::filesystem::create_directories(windows_test::wide(directory));
  std::filesystem::current_path(windows_test::wide(directory));
  write_file("FUN.FLI", EARLIER);
}

// The run, in the child: the event comes as soon as the unfinished
// animation exists beside the earlier one.
[[noreturn]] void run_and_send(DWORD event) {
  std::thread([event] {
    while (windows_test::hidden_entries(".").size() < 2) Sleep(1);
    on_console_event(event);
  }).detach();
  char program[] = "zorvex", count[] = "30", prefix[] = "../zorvex-console-event-pictures/bly", output[] = "fun",
       workers[] = "/J1";
  char* argv[] = {program, count, prefix, output, workers, nullptr};
  std::exit(zorvex_main(5, argv));
}

struct Ending {
  DWORD event;
  int status;
};

TEST(ConsoleEvents, EachEndsTheRunAsItsSignalDoes) {
  // GoogleTest starts a death test's child by the program's name read into
  // MAX_PATH characters: from a deeper folder it cannot start it at all.
  std::vector<wchar_t> program(32768);
  if (GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())) >= MAX_PATH)
    GTEST_SKIP() << "the test program's path is longer than GoogleTest's death tests take (260 characters)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Ending endings[] = {{CTRL_C_EVENT, 128 + 2},      {CTRL_BREAK_EVENT, 128 + 2},
                            {CTRL_CLOSE_EVENT, 128 + 1},  {CTRL_LOGOFF_EVENT, 128 + 15},
                            {CTRL_SHUTDOWN_EVENT, 128 + 15}};
  const std::filesystem::path start = std::filesystem::current_path();
  for (const Ending& ending : endings) {
    SCOPED_TRACE("event " + std::to_string(ending.event));
    const std::string directory = run_directory(ending.event);
    prepare(directory);
    EXPECT_EXIT(run_and_send(ending.event), testing::ExitedWithCode(ending.status), "");
    EXPECT_EQ(read_file("FUN.FLI"), EARLIER);
    EXPECT_TRUE(windows_test::hidden_entries(".").empty());
    std::filesystem::current_path(start);
    std::error_code ignored;
    std::filesystem::remove_all(windows_test::wide(directory), ignored);
  }
}

}  // namespace
