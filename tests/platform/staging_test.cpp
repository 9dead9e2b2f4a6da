// What the finished animation may replace: a file or nothing, never a
// device, a FIFO or a directory that happens to bear the target's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/staging.h"
#include "support/test_support.h"

using test_support::file_exists;
using test_support::ScratchDir;
using test_support::write_file;

namespace {

bool is_fifo(const char* name) {
  struct stat entry {};
  return lstat(name, &entry) == 0 && S_ISFIFO(entry.st_mode);
}

std::size_t entries_here() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(Staging, OnlyNothingAFileOrALinkMayBeReplaced) {
  ScratchDir dir;
  write_file("FILE.FLI", {1, 2, 3});
  ASSERT_EQ(symlink("FILE.FLI", "LINK.FLI"), 0);
  ASSERT_EQ(mkfifo("PIPE.FLI", 0600), 0);
  ASSERT_EQ(mkdir("DIR.FLI", 0700), 0);
  EXPECT_EQ(staging_target_replaceable("NEW.FLI"), 1);
  EXPECT_EQ(staging_target_replaceable("FILE.FLI"), 1);
  EXPECT_EQ(staging_target_replaceable("LINK.FLI"), 1);
  EXPECT_EQ(staging_target_replaceable("PIPE.FLI"), 0);
  EXPECT_EQ(staging_target_replaceable("DIR.FLI"), 0);
  EXPECT_EQ(staging_target_replaceable("/dev/null"), 0);
}

// The name may turn into something else while the frames are converted:
// the commit looks again and leaves it, and the unfinished file goes.
TEST(Staging, ACommitLeavesAFifoThatTookTheTargetsName) {
  ScratchDir dir;
  const std::size_t before = entries_here();
  const int handle = staging_create("FUN.FLI");
  ASSERT_GT(handle, 2);
  ASSERT_EQ(write(handle, "FLI", 3), 3);
  close(handle);
  ASSERT_EQ(mkfifo("FUN.FLI", 0600), 0);
  EXPECT_EQ(staging_commit(), 0);
  EXPECT_TRUE(is_fifo("FUN.FLI"));
  EXPECT_EQ(entries_here(), before + 1);   // the FIFO alone
}

TEST(Staging, ACommitReplacesAnEarlierFile) {
  ScratchDir dir;
  write_file("FUN.FLI", {9});
  const int handle = staging_create("FUN.FLI");
  ASSERT_GT(handle, 2);
  ASSERT_EQ(write(handle, "FLI", 3), 3);
  close(handle);
  EXPECT_EQ(staging_commit(), 1);
  EXPECT_EQ(std::filesystem::file_size("FUN.FLI"), 3u);
  EXPECT_EQ(entries_here(), 1u);
}

}  // namespace

namespace {

// What is asked before the work: whether the animation could take its name
// at the end, in the system's words; nothing is made meanwhile.
TEST(Staging, WhyATargetCouldNotBeKeptIsToldBeforehand) {
  ScratchDir dir;
  write_file("plain", {1});
  ASSERT_EQ(mkdir("sub", 0700), 0);
  EXPECT_EQ(staging_target_problem("FUN.FLI"), "");
  EXPECT_EQ(staging_target_problem("SUB/FUN.FLI"), "");
  EXPECT_EQ(staging_target_problem("nodir/FUN.FLI"), "No such file or directory");
  EXPECT_EQ(staging_target_problem("plain/FUN.FLI"), "Not a directory");
  EXPECT_EQ(staging_target_problem((std::string(251, 'L') + ".FLI").c_str()), "");
  EXPECT_EQ(staging_target_problem((std::string(252, 'L') + ".FLI").c_str()), "File name too long");
  EXPECT_EQ(entries_here(), 2u);
}

}  // namespace
