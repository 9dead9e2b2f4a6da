/*
 * Answers questions about a path or an open stream with plain system calls, turning errno into
 * words where a reason is wanted.
 */
#include "platform/named_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::FILE* open_named_stream(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

EntryStatus entry_status(const std::string& path) {
  struct stat info;
  EntryStatus status;
  // stat follows links, so a dangling one gives kind none.
  if (stat(path.c_str(), &info) != 0) {
    status.problem = std::strerror(errno);
    return status;
  }
  status.kind = S_ISREG(info.st_mode) ? EntryKind::regular : S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
  status.size = static_cast<uint64_t>(info.st_size);
  return status;
}

bool stream_is_directory(std::FILE* stream) {
  struct stat info;
  return fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode);
}

std::string open_problem(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO with no writer return at once.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "";
}
