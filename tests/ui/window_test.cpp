// The whole program with /V in a real window, on a virtual X server: the
// boxes appear where they should in the scaled window, keys and clicks sent
// to the window answer them, and the animation is the same as without /V.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using test_support::file_exists;
using test_support::read_file;
using test_support::run_program;

const char* const XVFB = "/usr/bin/Xvfb";
const char* const XDOTOOL = "/usr/bin/xdotool";
const char* const IMPORT = "/usr/bin/import";
constexpr int ROOT_WIDTH = 1280;
constexpr int ROOT_HEIGHT = 1024;

pid_t spawn(const std::vector<std::string>& argv, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 when the process has not ended in time (it is
// then killed).
int wait_exit(pid_t pid, std::chrono::seconds limit, bool kill_when_late = true) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > end) {
      if (!kill_when_late) return -1;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(50ms);
  }
}

std::string slurp(const std::string& path) {
  auto bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// A 24-bit uncompressed Targa picture, top row first, different for every
// frame number.
void write_targa(const std::string& name, int width, int height, int frame) {
  std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 2;
  bytes[12] = uint8_t(width), bytes[13] = uint8_t(width >> 8);
  bytes[14] = uint8_t(height), bytes[15] = uint8_t(height >> 8);
  bytes[16] = 24;
  bytes[17] = 0x20;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.push_back(uint8_t((x ^ y) * 3 + frame * 5));  // blue
      bytes.push_back(uint8_t(y * 6 + frame));            // green
      bytes.push_back(uint8_t(x * 4 + frame * 8));        // red
    }
  }
  test_support::write_file(name, bytes);
}

void write_sequence(int frames, int width, int height) {
  for (int i = 1; i <= frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "BLY%04d.TGA", i);
    write_targa(name, width, height, i);
  }
}

std::vector<std::string> directory_entries() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Rgb8 {
  int r, g, b;
};

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(file_exists(XVFB)) << "Xvfb is missing: scripts/test installs the xvfb package";
    ASSERT_TRUE(file_exists(XDOTOOL)) << "xdotool is missing: scripts/test installs it";
    ASSERT_TRUE(file_exists(IMPORT)) << "ImageMagick's import is missing: scripts/test installs imagemagick";
    for (int attempt = 0; attempt < 20 && xvfb_pid <= 0; ++attempt) {
      int number = 100 + (getpid() * 7 + attempt * 13) % 800;
      char socket[64], lock[64], display[16];
      std::snprintf(socket, sizeof socket, "/tmp/.X11-unix/X%d", number);
      std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", number);
      std::snprintf(display, sizeof display, ":%d", number);
      if (file_exists(socket) || file_exists(lock)) continue;
      pid_t pid = spawn({XVFB, display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, "/dev/null");
      if (pid <= 0) continue;
      for (int i = 0; i < 100 && !file_exists(socket); ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
      if (pid > 0 && file_exists(socket)) {
        xvfb_pid = pid;
        setenv("DISPLAY", display, 1);
      } else if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    if (xvfb_pid <= 0) GTEST_SKIP() << "Xvfb cannot start on this machine: the window tests do not run";
    out_path = std::string(ZORVEX_BINARY_DIR) + "/window_run_" + std::to_string(getpid()) + ".txt";
  }

  void TearDown() override {
    if (zorvex_pid > 0) wait_exit(zorvex_pid, 1s);
    if (xvfb_pid > 0) {
      kill(xvfb_pid, SIGTERM);
      waitpid(xvfb_pid, nullptr, 0);
    }
    unsetenv("DISPLAY");
  }

  void start_zorvex(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZORVEX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    zorvex_pid = spawn(argv, out_path);
    ASSERT_GT(zorvex_pid, 0);
  }

  int finish(std::chrono::seconds limit) {
    int status = wait_exit(zorvex_pid, limit);
    zorvex_pid = -1;
    return status;
  }

  // Finds the program's window and how the 320 x 200 screen sits in it.
  ::testing::AssertionResult find_window() {
    auto found = run_program({"/usr/bin/timeout", "20", XDOTOOL, "search", "--sync", "--name", "^ZORVEX"});
    if (found.status != 0) return ::testing::AssertionFailure() << "no ZORVEX window appeared: " << found.err;
    window_id = found.out.substr(0, found.out.find('\n'));
    auto geometry = run_program({XDOTOOL, "getwindowgeometry", "--shell", window_id});
    if (geometry.status != 0) return ::testing::AssertionFailure() << geometry.err;
    auto value = [&](const std::string& key) {
      auto at = geometry.out.find(key + "=");
      return at == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + at + key.size() + 1);
    };
    int width = value("WIDTH"), height = value("HEIGHT");
    window_x = value("X");
    window_y = value("Y");
    scale = std::min(width / 320, height / 200);
    left = window_x + (width - 320 * scale) / 2;
    top = window_y + (height - 200 * scale) / 2;
    if (scale < 1 || left < 0 || top < 0 || left + 320 * scale > ROOT_WIDTH || top + 200 * scale > ROOT_HEIGHT)
      return ::testing::AssertionFailure() << "the window is not wholly on the screen: " << geometry.out;
    return ::testing::AssertionSuccess();
  }

  bool screenshot(const std::string& keep_as = "") {
    std::string raw = std::string(ZORVEX_BINARY_DIR) + "/window_shot_" + std::to_string(getpid()) + ".rgb";
    auto r = run_program({IMPORT, "-window", "root", "-depth", "8", "rgb:" + raw});
    root = read_file(raw);
    std::remove(raw.c_str());
    if (r.status != 0 || root.size() != size_t(ROOT_WIDTH) * ROOT_HEIGHT * 3) {
      shot_error = r.err;
      root.clear();
      return false;
    }
    if (!keep_as.empty()) run_program({IMPORT, "-window", "root", std::string(ZORVEX_BINARY_DIR) + "/" + keep_as});
    return true;
  }

  // The colour shown for a pixel of the program's 320 x 200 screen.
  Rgb8 screen(int x, int y) const {
    if (root.empty()) return {-1, -1, -1};
    int rx = left + x * scale + scale / 2, ry = top + y * scale + scale / 2;
    size_t i = (size_t(ry) * ROOT_WIDTH + size_t(rx)) * 3;
    return {root[i], root[i + 1], root[i + 2]};
  }

  static bool grey_near(Rgb8 c, int level) {
    return c.r == c.g && c.g == c.b && std::abs(c.r - level) <= 24;
  }

  // A box with its frame at (x0, y0)-(x1, y1): dark grey frame, mid grey
  // fill, black text on the first text row.
  bool box_shown(int x0, int y0, int x1, int y1) const {
    if (!grey_near(screen(x0, y0 + 10), 97) || !grey_near(screen(x1 - 1, y0 + 10), 97)) return false;
    if (!grey_near(screen(x0 + 1, y0 + 3), 170) || !grey_near(screen(x1 - 2, y1 - 3), 170)) return false;
    int ink = 0;
    for (int y = y0 + 9; y < y0 + 15; ++y)
      for (int x = x0 + 8; x < x1 - 8; ++x) ink += grey_near(screen(x, y), 0) ? 1 : 0;
    return ink > 20;
  }

  // Waits for the box; `nudge`, when given, is sent now and then until the
  // box is there (a key sent before the window could take it is lost).
  bool wait_for_box(int x0, int y0, int x1, int y1, const std::string& keep_as,
                    const std::function<void()>& nudge = nullptr) {
    for (int i = 0; i < 100; ++i) {
      if (nudge && i % 5 == 0) nudge();
      if (screenshot() && box_shown(x0, y0, x1, y1)) {
        screenshot(keep_as);
        return true;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  // Sends a key until the run has ended, for at most `limit`.
  int press_until_exit(const char* key, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      run_program({XDOTOOL, "key", key});
      int status = wait_exit(zorvex_pid, 1s, false);
      if (status != -1) {
        zorvex_pid = -1;
        return status;
      }
    }
    return -1;
  }

  // Puts the pointer on a pixel of the program's screen.
  void point_at(int x, int y) {
    run_program({XDOTOOL, "mousemove", std::to_string(left + x * scale + scale / 2),
                 std::to_string(top + y * scale + scale / 2)});
  }

  pid_t xvfb_pid = -1;
  pid_t zorvex_pid = -1;
  std::string out_path;
  std::string window_id;
  int window_x = 0, window_y = 0, scale = 0, left = 0, top = 0;
  std::vector<uint8_t> root;
  std::string shot_error;
};

TEST_F(Window, PaletteFileMessageWaitsInABoxUntilAKey) {
  test_support::ScratchDir dir;
  write_sequence(2, 64, 40);
  auto inputs = directory_entries();
  start_zorvex({"2", "bly", "fun", "/V", "/Pmissing.col"});
  ASSERT_TRUE(find_window());
  point_at(2, 2);
  // "Can't open user-defined palette file" and "MISSING.COL: No such file
  // or directory", 38 characters: a box of 244 x 59 at (38, 70), its
  // Continue button at (130, 106).
  ASSERT_TRUE(wait_for_box(38, 70, 282, 129, "window_palette_box.png")) << slurp(out_path) << shot_error;
  EXPECT_TRUE(grey_near(screen(132, 106), 97));   // the button's outline
  EXPECT_TRUE(grey_near(screen(130, 114), 97));
  EXPECT_TRUE(grey_near(screen(131, 106), 170));  // its cut corner
  // The box waits: the program is still running a moment later.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(waitpid(zorvex_pid, nullptr, WNOHANG), 0) << "the run ended without waiting for the box";
  EXPECT_EQ(press_until_exit("space", 20s), 1) << slurp(out_path);
  EXPECT_EQ(directory_entries(), inputs);   // no animation, no temporary files
}

TEST_F(Window, EscapeAndYesCancelTheRun) {
  test_support::ScratchDir dir;
  // A list naming a few pictures over and over: a run far longer than the
  // key takes to arrive, however fast the conversion gets, without writing
  // thousands of files.
  write_sequence(4, 64, 40);
  {
    std::ofstream list("list.txt");
    for (int i = 0; i < 30000; ++i) list << "BLY000" << (1 + i % 4) << ".TGA\n";
  }
  auto inputs = directory_entries();
  start_zorvex({"@list.txt", "fun", "/V"});
  ASSERT_TRUE(find_window());
  point_at(300, 20);
  // "Stop this compliation?": 148 x 50 at (86, 75), Yes at (112, 102).
  // Escape does nothing while the box is up, so sending it again is safe.
  ASSERT_TRUE(wait_for_box(86, 75, 234, 125, "window_stop_box.png",
                           [&] { run_program({XDOTOOL, "key", "Escape"}); }))
      << slurp(out_path) << shot_error;
  EXPECT_TRUE(grey_near(screen(114, 102), 97));
  EXPECT_TRUE(grey_near(screen(170, 102), 97));
  point_at(130, 110);
  run_program({XDOTOOL, "click", "1"});
  int status = wait_exit(zorvex_pid, 5s, false);
  if (status == -1) {
    // The pointer's move may have come before the window took it: once more.
    point_at(131, 110);
    run_program({XDOTOOL, "click", "1"});
    status = wait_exit(zorvex_pid, 30s);
  }
  zorvex_pid = -1;
  EXPECT_EQ(status, 1) << slurp(out_path);
  std::string out = slurp(out_path);
  EXPECT_EQ(out.find("successfully"), std::string::npos) << out;
  EXPECT_EQ(directory_entries(), inputs);
}

TEST_F(Window, AnimationIsTheSameWithAndWithoutTheWindow) {
  test_support::ScratchDir dir;
  write_sequence(4, 160, 120);
  start_zorvex({"4", "bly", "shown", "/V"});
  ASSERT_EQ(finish(60s), 0) << slurp(out_path);
  auto text = test_support::run_zorvex({"4", "bly", "plain"});
  ASSERT_EQ(text.status, 0) << text.out;
  auto shown = read_file("SHOWN.FLI");
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown == read_file("PLAIN.FLI"));
}

// Pictures of the FLC's frame size: left half white, right half mid grey,
// a black band at the bottom.
void write_halves(const std::string& name, int width, int height) {
  std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 2;
  bytes[12] = uint8_t(width), bytes[13] = uint8_t(width >> 8);
  bytes[14] = uint8_t(height), bytes[15] = uint8_t(height >> 8);
  bytes[16] = 24;
  bytes[17] = 0x20;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) bytes.push_back(y >= height * 9 / 10 ? 0 : x < width / 2 ? 255 : 128);
  test_support::write_file(name, bytes);
}

TEST_F(Window, AnFlcFrameIsShownWholeScaledToFit) {
  test_support::ScratchDir dir;
  write_halves("HALF0001.TGA", 640, 480);
  {
    std::ofstream list("list.txt");
    for (int i = 0; i < 5000; ++i) list << "HALF0001.TGA\n";
  }
  start_zorvex({"@list.txt", "fun", "/V", "/F640x480"});
  ASSERT_TRUE(find_window());
  point_at(300, 20);
  // 640 x 480 fits the screen as 266 x 200 from column 27: bars beside it,
  // the white half left of the middle, the grey half right of it. Between
  // frames the palette is the next picture's grey ramp for a moment, so
  // the screen is looked at until it shows a frame in its colours.
  auto frame_shown = [&] {
    return grey_near(screen(10, 150), 0) && grey_near(screen(310, 150), 0) && screen(60, 150).r > 200 &&
           screen(260, 150).r > 80 && screen(260, 150).r < 180;
  };
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    shown = screenshot() && frame_shown();
    if (!shown) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(shown) << screen(10, 150).r << " " << screen(60, 150).r << " " << screen(260, 150).r << " "
                     << screen(310, 150).r << shot_error;
  screenshot("window_flc_frame.png");
  ASSERT_TRUE(wait_for_box(86, 75, 234, 125, "window_flc_stop_box.png",
                           [&] { run_program({XDOTOOL, "key", "Escape"}); }))
      << slurp(out_path) << shot_error;
  point_at(130, 110);
  run_program({XDOTOOL, "click", "1"});
  int status = wait_exit(zorvex_pid, 5s, false);
  if (status == -1) {
    // The pointer's move may have come before the window took it: once more.
    point_at(131, 110);
    run_program({XDOTOOL, "click", "1"});
    status = wait_exit(zorvex_pid, 30s);
  }
  zorvex_pid = -1;
  EXPECT_EQ(status, 1) << slurp(out_path);
}

TEST_F(Window, AnFlcIsTheSameWithAndWithoutTheWindow) {
  test_support::ScratchDir dir;
  write_sequence(3, 160, 120);
  start_zorvex({"3", "bly", "shown", "/V", "/F640x480"});
  ASSERT_EQ(finish(60s), 0) << slurp(out_path);
  auto text = test_support::run_zorvex({"3", "bly", "plain", "/F640x480"});
  ASSERT_EQ(text.status, 0) << text.out;
  auto shown = read_file("SHOWN.FLC");
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown == read_file("PLAIN.FLC"));
}

}  // namespace
