#include "files/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/names.h"
#include "stage/report.h"

namespace {

std::atomic<FileTransferObserver> transfer_observer{nullptr};

// Handle 0 stands for "no file", so descriptor 0 (free when standard input
// was closed) must never come back as a handle.
FileHandle keep_off_zero(int fd) {
  if (fd < 0) return 0;
  if (fd > 0) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved < 0 ? 0 : moved;
}

}  // namespace

FileHandle file_create(const char* name) {
  std::string path = resolve_name(name);
  return keep_off_zero(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

// Mode 1 opens an existing file for writing over it from its start, without
// truncating it: rewriting a file in place keeps its pages, where a
// truncation to nothing frees them and, on some file systems, sends the old
// content to the disk at the close.
FileHandle file_open(const char* name, int mode) {
  std::string path = resolve_name(name);
  int fd = open(path.c_str(), (mode == 1 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return 0;
  // A directory opens read-only on this system but is no file to read.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return 0;
  }
  return keep_off_zero(fd);
}

void file_close(FileHandle handle) { close(handle); }

void file_close_if_open(FileHandle handle) {
  if (handle != 0) close(handle);
}

uint32_t file_transfer(FileHandle handle, void* buffer, uint32_t count, int function) {
  auto* at = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  uint32_t remaining = count;
  while (remaining > 0) {
    uint32_t piece = std::min(remaining, FILE_PIECE);
    if (FileTransferObserver observer = transfer_observer.load()) observer(piece);
    ssize_t moved;
    do {
      moved = function == FILE_WRITE ? write(handle, at, piece) : read(handle, at, piece);
    } while (moved < 0 && errno == EINTR);
    if (moved < 0) break;
    total += static_cast<uint32_t>(moved);
    remaining -= static_cast<uint32_t>(moved);
    if (static_cast<uint32_t>(moved) != piece) break;
    at += piece;
  }
  return total;
}

int file_delete(const char* name) {
  std::string path = resolve_name(name);
  return unlink(path.c_str()) == 0 ? 1 : 0;
}

int32_t file_seek(FileHandle handle, int32_t offset, int origin) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t position = lseek(handle, offset, whence);
  if (position < 0 || position > INT32_MAX) return -1;
  return static_cast<int32_t>(position);
}

int file_set_size(FileHandle handle, uint32_t size) { return ftruncate(handle, static_cast<off_t>(size)) == 0; }

int read_whole_file(const char* name, void* buffer, uint32_t count) {
  FileHandle handle = file_open(name, 0);
  if (handle == 0) {
    report_cant_find(name);
    return 0;
  }
  uint32_t got = file_transfer(handle, buffer, count, FILE_READ);
  file_close(handle);
  if (got < count) {
    report_truncated(name);
    return 0;
  }
  return 1;
}

int write_whole_file(const char* name, const void* buffer, uint32_t count) {
  FileHandle handle = file_create(name);
  if (handle == 0) {
    report_cant_create(name);
    return 0;
  }
  uint32_t put = file_transfer(handle, const_cast<void*>(buffer), count, FILE_WRITE);
  int closed = close(handle) == 0;
  if (put < count || !closed) {
    report_truncated(name);
    file_delete(name);
    return 0;
  }
  return 1;
}

void report_cant_create(const char* name) {
  const char* lines[] = {"Sorry, ZORVEX can't create:", name, nullptr};
  report_lines(lines);
}

void report_cant_find(const char* name) {
  const char* lines[] = {"Sorry, ZORVEX can't find:", name, nullptr};
  report_lines(lines);
}

void report_truncated(const char* name) {
  const char* lines[] = {name ? name : "", "File truncated!", nullptr};
  report_lines(lines);
}

void set_file_transfer_observer(FileTransferObserver observer) { transfer_observer = observer; }
