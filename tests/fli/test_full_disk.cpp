// A file system that fills up while the animation is written: one message,
// and a header on disk that matches the frames written whole before.
// The full disk is a file size limit set in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "fli/fli_writer.h"
#include "fli/pixel_encoders.h"
#include "fli_sequences.h"
#include "platform/staging.h"
#include "support/fli_reader.h"
#include "support/test_support.h"

namespace {

using namespace fli_test;

constexpr const char* OUTPUT = "FULL.FLI";

// The frames: a gradient (byte-run), an equal frame (16 bytes) and noise (a
// copy chunk of 64,000 bytes, where the file is cut short).
Sequence full_disk_frames() {
  std::mt19937 rng(11);
  Frame first{gradient_picture(rng), ramp_palette(0)};
  return {first, first, {noise_picture(rng), ramp_palette(0)}};
}

uint32_t frame_zero_size(const Sequence& frames) {
  auto buffer = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
  return build_animation_frame(AnimationFormat::fli, buffer.get(), FLI_FRAME, {{}, picture_of(frames[0]), FrameForm::whole});
}

// In a child limited to `limit` bytes a file: writes the frames, stopping at
// the first failure, and leaves the unfinished file under its own name for
// the parent to look at. Its messages go to "messages.txt". Exits with the
// number of writer calls that succeeded.
int write_in_child(const Sequence& frames, rlim_t limit) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // the program ignores it too: the write comes back short
    std::FILE* messages = std::freopen("messages.txt", "w", stdout);
    if (!messages) _exit(100);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(101);
    auto buffer = std::make_unique<uint8_t[]>(COMPRESSION_BUFFER_BYTES);
    int done = 0;
    FliWriter writer;
    if (fli_create(&writer, buffer.get(), OUTPUT, FLI_FRAME, picture_of(frames[0]), 5)) {
      ++done;
      for (size_t i = 1; i < frames.size(); ++i) {
        if (!fli_add_frame(&writer, buffer.get(), picture_of(frames[i - 1]), picture_of(frames[i]))) break;
        ++done;
      }
    }
    fli_close(&writer);
    std::fflush(stdout);
    staging_commit();
    _exit(done);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FliWriterFullDisk, OneMessageAndAHeaderForTheFramesBefore) {
  const Sequence frames = full_disk_frames();
  const uint32_t frame0 = frame_zero_size(frames);
  struct Case {
    const char* name;
    rlim_t limit;
    int calls_done;       // writer calls that succeeded
    int header_frames;    // on disk; -1: no header at all
    uint32_t header_size;
  };
  const Case cases[] = {
      {"in the header", 100, 0, -1, 0},
      {"in frame 0", 128 + frame0 / 2, 0, 0, 128},
      {"in a later frame", 128 + frame0 + 16 + 1000, 2, 2, 128 + frame0 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDir dir;
    EXPECT_EQ(write_in_child(frames, c.limit), c.calls_done);
    Bytes messages = test_support::read_file("messages.txt");
    EXPECT_EQ(std::string(messages.begin(), messages.end()), "FULL.FLI\nFile truncated!\n");
    Bytes file = test_support::read_file(OUTPUT);
    EXPECT_LE(file.size(), c.limit);
    if (c.header_frames < 0) continue;
    test_support::FliFile fli;
    ASSERT_EQ(test_support::read_fli(file, fli), "");
    EXPECT_EQ(fli.frame_count, c.header_frames);
    EXPECT_EQ(fli.file_size, c.header_size);
    EXPECT_EQ(fli.flags, 0);
    EXPECT_EQ(fli.frames.size(), static_cast<size_t>(c.header_frames));
  }
}

}  // namespace
