#include "fuzz_scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "memory/arena.h"

namespace {

std::string work_dir;
std::string picture_path;

void remove_work_dir() {
  if (!picture_path.empty()) unlink(picture_path.c_str());
  if (!work_dir.empty()) rmdir(work_dir.c_str());
}

}  // namespace

const std::string& start_fuzz_scratch(const char* picture_file, uint32_t arena_paragraphs) {
  // The reader's messages go to standard output; libFuzzer reports on
  // standard error. No keys wait on standard input, so the cancel check
  // never asks.
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) std::abort();
  close(null);

  // TMPDIR first, so that scripts/fuzz can clear up after runs it had to stop.
  const char* base = std::getenv("TMPDIR");
  if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/zorvex-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  work_dir = pattern;
  picture_path = work_dir + "/" + picture_file;
  std::atexit(remove_work_dir);

  if (!arena_init_with(arena_paragraphs)) std::abort();
  return picture_path;
}

void write_fuzz_picture(const uint8_t* data, size_t size) {
  const int fd = open(picture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void check_arena_whole() {
  ArenaSpan spans[2];
  const std::size_t count = arena_free_spans(spans, 2);
  if (count != 1 || spans[0].start != arena_region_start() || spans[0].paragraphs != arena_region_paragraphs()) {
    std::fprintf(stderr, "arena not whole after the reader closed: %zu free spans\n", count);
    std::abort();
  }
}
