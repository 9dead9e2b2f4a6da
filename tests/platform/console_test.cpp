// Standard input that is not a terminal: the checks between pieces of work
// see a key as soon as one is there, and the end of input as final only where
// nothing can follow it (/dev/null, an unnamed pipe without writers). A
// regular file may grow and a named FIFO may take a new writer; and the
// descriptor itself may be replaced by another file at any time.
#include "platform/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

// Puts fd on standard input for the test's lifetime, and back after.
class StandardInput {
 public:
  explicit StandardInput(int fd) : saved_(dup(0)) {
    dup2(fd, 0);
    close(fd);
  }
  ~StandardInput() {
    dup2(saved_, 0);
    close(saved_);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

 private:
  int saved_;
};

int pipe_holding(const char* bytes) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  if (write(ends[1], bytes, std::strlen(bytes)) < 0) std::abort();
  close(ends[1]);
  return ends[0];
}

// Asks many times, as the work does: the answer must not change by asking.
void expect_nothing_more(const char* what) {
  for (int i = 0; i < 50; ++i) ASSERT_EQ(console_key_waiting(), 0) << what;
  EXPECT_EQ(console_input_ended(), 1) << what;
}

void expect_key(int key, const char* what) {
  ASSERT_EQ(console_key_waiting(), 1) << what;
  EXPECT_EQ(console_input_ended(), 0) << what;
  EXPECT_EQ(console_read_key(), key) << what;
}

TEST(Console, DevNullHasNoKeyEverAndAPipePutInItsPlaceIsReadAtOnce) {
  {
    StandardInput in(open("/dev/null", O_RDONLY));
    expect_nothing_more("/dev/null");
    // The same file reopened is still at its end.
    StandardInput again(open("/dev/null", O_RDONLY));
    expect_nothing_more("/dev/null again");
    StandardInput keys(pipe_holding("\x1by"));
    expect_key(27, "a pipe after /dev/null");
    expect_key('y', "a pipe after /dev/null");
    expect_nothing_more("the pipe without writers");
  }
  StandardInput next(pipe_holding("n"));
  expect_key('n', "another pipe after the first ended");
}

TEST(Console, ARegularFileThatGrowsGivesItsNewKeys) {
  test_support::ScratchDir dir;
  const std::string path = dir.path() + "/keys";
  int writer = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(writer, 0);
  StandardInput in(open(path.c_str(), O_RDONLY));
  expect_nothing_more("an empty file");
  ASSERT_EQ(write(writer, "a", 1), 1);
  expect_key('a', "the file after a write");
  expect_nothing_more("the file at its end again");
  close(writer);
}

TEST(Console, ANamedFifoTakesKeysFromAWriterThatComesAfterTheLastLeft) {
  test_support::ScratchDir dir;
  const std::string path = dir.path() + "/keys";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opened without waiting for a writer; reads then never block.
  StandardInput in(open(path.c_str(), O_RDONLY | O_NONBLOCK));
  for (const char* key : {"p", "q"}) {
    int writer = open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, key, 1), 1);
    close(writer);
    expect_key(key[0], "a writer of the FIFO");
    expect_nothing_more("the FIFO without writers");
  }
}

}  // namespace
