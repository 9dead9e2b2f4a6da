#include "files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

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

FileHandle system_create(const std::string& path) {
  return keep_off_zero(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

// Mode 1 opens an existing file for writing over it from its start, without
// truncating it: rewriting a file in place keeps its pages, where a
// truncation to nothing frees them and, on some file systems, sends the old
// content to the disk at the close.
FileHandle system_open(const std::string& path, int mode) {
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

int system_close(FileHandle handle) { return close(handle); }

int64_t system_transfer(FileHandle handle, void* buffer, uint32_t count, int function) {
  ssize_t moved;
  do {
    moved = function == FILE_WRITE ? write(handle, buffer, count) : read(handle, buffer, count);
  } while (moved < 0 && errno == EINTR);
  return moved;
}

int system_delete(const std::string& path) { return unlink(path.c_str()) == 0 ? 1 : 0; }

int64_t system_seek(FileHandle handle, int32_t offset, int origin) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  return lseek(handle, offset, whence);
}

int system_set_size(FileHandle handle, uint32_t size) { return ftruncate(handle, static_cast<off_t>(size)) == 0; }
