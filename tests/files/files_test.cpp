// The file layer, its messages and the buffered streams, on real files in a
// scratch directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "files/buffered_file.h"
#include "files/file_layer.h"
#include "memory/arena.h"
#include "support/test_support.h"

using test_support::capture_stdout;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

namespace {

// The observer is a free function, so the sizes it sees are kept outside the tests; a test clears
// them before it installs the observer.
std::vector<uint32_t> pieces;
void record_piece(uint32_t piece) { pieces.push_back(piece); }

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 1792 +
// 1, which is 1 in 8 bits. A block read from the wrong offset therefore shows in a comparison.
std::vector<uint8_t> pattern(std::size_t n) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

class FilesTest : public ::testing::Test {
 protected:
  // The arena has to be ready before a buffered file is opened, since its buffer block comes from
  // there.
  void SetUp() override { ASSERT_EQ(arena_init_with(20000), 1); }
  ScratchDir dir;
};

TEST_F(FilesTest, WholeFileReadMovesLargeBlocksInPieces) {
  auto bytes = pattern(320 * 482);
  write_file("red", bytes);
  std::vector<uint8_t> back(bytes.size());
  pieces.clear();
  set_file_transfer_observer(record_piece);
  EXPECT_EQ(read_whole_file("red", back.data(), static_cast<uint32_t>(back.size())), 1);
  // The observer outlives the test unless it is taken out, and would then record the transfers of
  // later tests.
  set_file_transfer_observer(nullptr);
  // 320 * 482 is 154,240 bytes: three pieces of 49,152 make 147,456 and leave 6,784 for the last.
  EXPECT_EQ(pieces, (std::vector<uint32_t>{49152, 49152, 49152, 6784}));
  EXPECT_EQ(back, bytes);
}

TEST_F(FilesTest, WholeFileMessagesNameTheFile) {
  std::vector<uint8_t> buffer(100);
  // The callback gets its data through the void pointer, so the lambdas capture nothing and the
  // buffer is handed over as an argument.
  EXPECT_EQ(capture_stdout([](void* b) { EXPECT_EQ(read_whole_file("nothere", b, 100), 0); },
                           buffer.data()),
            "Sorry, ZORVEX can't find:\nnothere\n");
  write_file("short", pattern(99));
  EXPECT_EQ(capture_stdout([](void* b) { EXPECT_EQ(read_whole_file("short", b, 100), 0); },
                           buffer.data()),
            "short\nFile truncated!\n");
  // A directory of that name makes the create fail whatever rights the test runs with, which a
  // read-only file would not do for root.
  mkdir("adir", 0755);
  EXPECT_EQ(capture_stdout([](void* b) { EXPECT_EQ(write_whole_file("adir", b, 100), 0); },
                           buffer.data()),
            "Sorry, ZORVEX can't create:\nadir\n");
  // A null name is accepted and prints as an empty line before the message.
  EXPECT_EQ(capture_stdout([](void*) { report_truncated(nullptr); }, nullptr), "\nFile truncated!\n");
}

TEST_F(FilesTest, TransferOfNothingCallsNoSystemService) {
  write_file("f", pattern(10));
  FileHandle h = file_open("f", 0);
  ASSERT_NE(h, 0);
  pieces.clear();
  set_file_transfer_observer(record_piece);
  // With a count of zero the null buffer must not matter: the result is 0 and the observer sees no
  // piece.
  EXPECT_EQ(file_transfer(h, nullptr, 0, FILE_READ), 0u);
  set_file_transfer_observer(nullptr);
  EXPECT_TRUE(pieces.empty());
  file_close(h);
  EXPECT_EQ(file_open("missing", 0), 0);
  EXPECT_EQ(file_delete("missing"), 0);
}

TEST_F(FilesTest, FullDiskRemovesThePartlyWrittenFile) {
  // The size limit and the signal setting belong to the whole process, so they are made in a child
  // and the other tests keep theirs.
  pid_t child = fork();
  if (child == 0) {
    // Going over the file size limit raises SIGXFSZ, which would kill the child; once it is
    // ignored, the write fails with an error instead, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{50000, 50000};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto bytes = pattern(100000);
    int ok = write_whole_file("big", bytes.data(), 100000);
    // The child reports through its exit status: 0 needs both the failure result and the file
    // gone. _exit skips the exit handlers and buffered output copied from the parent.
    _exit(ok == 0 && access("big", F_OK) != 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FilesTest, NamesResolveRegardlessOfCase) {
  write_file("bly0001.tga", pattern(5));
  mkdir("Shots", 0755);
  write_file("Shots/a.tga", pattern(6));
  FileHandle h = file_open("BLY0001.TGA", 0);
  EXPECT_NE(h, 0);
  file_close_if_open(h);
  // The directory part is matched regardless of case too, and the backslash counts as a separator.
  h = file_open("SHOTS\\A.TGA", 0);
  EXPECT_NE(h, 0);
  file_close_if_open(h);
  // Creating replaces the file that matches regardless of case.
  h = file_create("BLY0001.TGA");
  ASSERT_NE(h, 0);
  file_close(h);
  // Both checks are needed: the old file is now empty, and no second file stands beside it under
  // the upper-case name.
  EXPECT_EQ(read_file("bly0001.tga").size(), 0u);
  EXPECT_FALSE(test_support::file_exists("BLY0001.TGA"));
}

TEST_F(FilesTest, WriterFlushesExactlyFullBuffersAndKeepsOrder) {
  BufferedFile out{};
  ASSERT_EQ(buffered_create("lines", &out), 1);
  auto line = pattern(320);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 33; ++i) {
    // The number in the first byte makes each line different, so lines written out of order would
    // show.
    line[0] = static_cast<uint8_t>(i);
    EXPECT_EQ(buffered_write(&out, line.data(), 320), 320);
    expected.insert(expected.end(), line.begin(), line.end());
    if (i == 31) {
      // 32 * 320 = 10,240 bytes end on a buffer boundary, and a count of 0 shows that a full
      // buffer is written at once. The 33rd line then depends on buffered_close to reach the file.
      EXPECT_EQ(out.count, 0) << "the 32nd line leaves the buffer exactly full";
    }
  }
  buffered_close(&out);
  EXPECT_EQ(read_file("lines"), expected);
  buffered_close(&out);   // twice is harmless
}

TEST_F(FilesTest, ReaderReadsShortAtTheEndAndRereadsAfterASeek) {
  write_file("ten", pattern(10));
  BufferedFile in{};
  ASSERT_EQ(buffered_open("ten", &in), 1);
  uint8_t header[18];
  EXPECT_EQ(buffered_read(&in, header, 18), 10);
  EXPECT_EQ(buffered_get_byte(&in), -1);
  // The seek must also clear the end state left by the read before it, or the next byte would be
  // -1 again.
  EXPECT_EQ(buffered_seek(&in, 0, 0), 0);
  EXPECT_EQ(buffered_get_byte(&in), pattern(10)[0]);
  buffered_close(&in);

  auto bytes = pattern(5000);
  write_file("long", bytes);
  ASSERT_EQ(buffered_open("long", &in), 1);
  std::vector<uint8_t> back;
  // Seven single bytes leave the position inside the buffer, so the large read has to join the
  // rest of the buffer to what follows in the file.
  for (int i = 0; i < 7; ++i) back.push_back(static_cast<uint8_t>(buffered_get_byte(&in)));
  std::vector<uint8_t> rest(5000 - 7);
  EXPECT_EQ(buffered_read(&in, rest.data(), static_cast<int16_t>(rest.size())), 4993);
  back.insert(back.end(), rest.begin(), rest.end());
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(buffered_read(&in, rest.data(), 0), 0);
  buffered_close(&in);
}

TEST_F(FilesTest, FailedOpenLeavesTheRecordClosedAndHoldsNoBlock) {
  ArenaSpan before[4];
  ASSERT_EQ(arena_free_spans(before, 4), 1u);
  BufferedFile in{};
  EXPECT_EQ(buffered_open("missing", &in), 0);
  BufferedFile zero{};
  // The whole record is compared, so a failed open may leave no field set.
  EXPECT_EQ(std::memcmp(&in, &zero, sizeof in), 0);
  ArenaSpan after[4];
  ASSERT_EQ(arena_free_spans(after, 4), 1u);
  // One free span of the same size as before means that a block taken for the failed open was
  // given back.
  EXPECT_EQ(after[0].paragraphs, before[0].paragraphs);
  BufferedFile never{};
  buffered_close(&never);
}

TEST_F(FilesTest, WriterOnAFullDiskReportsTheShortWrite) {
  pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{3000, 3000};
    setrlimit(RLIMIT_FSIZE, &limit);
    BufferedFile out{};
    if (!buffered_create("c", &out)) _exit(2);
    auto line = pattern(320);
    int accepted = 0;
    // 20 * 320 = 6,400 bytes are offered against a limit of 3,000, and the loss must show in the
    // returned counts before the file is closed. Exit status 2 tells a failed create from a missed
    // short write.
    for (int i = 0; i < 20; ++i) accepted += buffered_write(&out, line.data(), 320);
    _exit(accepted < 20 * 320 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
