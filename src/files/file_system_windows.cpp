#include "files/file_system.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <string>

#include "platform/wide_names_windows.h"

namespace {

// Handle 0 stands for "no file"; with standard input closed the C
// library's first free descriptor is 0.
FileHandle keep_off_zero(int fd) {
  if (fd < 0) return 0;
  if (fd > 0) return fd;
  const int moved = _dup(fd);
  _close(fd);
  return moved < 0 ? 0 : moved;
}

// Always binary: without it every 0x0A byte written gets a 0x0D before it.
constexpr int BINARY = _O_BINARY | _O_NOINHERIT;

}  // namespace

FileHandle system_create(const std::string& path) {
  const std::wstring system = system_path(path);
  if (system.empty()) return 0;
  return keep_off_zero(_wopen(system.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | BINARY, _S_IREAD | _S_IWRITE));
}

// Mode 1 writes over an existing file from its start without truncating
// it. A directory does not open here at all.
FileHandle system_open(const std::string& path, int mode) {
  const std::wstring system = system_path(path);
  if (system.empty()) return 0;
  return keep_off_zero(_wopen(system.c_str(), (mode == 1 ? _O_WRONLY : _O_RDONLY) | BINARY));
}

int system_close(FileHandle handle) { return _close(handle); }

int64_t system_transfer(FileHandle handle, void* buffer, uint32_t count, int function) {
  return function == FILE_WRITE ? _write(handle, buffer, count) : _read(handle, buffer, count);
}

int system_delete(const std::string& path) {
  const std::wstring system = system_path(path);
  return !system.empty() && DeleteFileW(system.c_str()) ? 1 : 0;
}

int64_t system_seek(FileHandle handle, int32_t offset, int origin) {
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  return _lseeki64(handle, offset, whence);
}

int system_set_size(FileHandle handle, uint32_t size) { return _chsize_s(handle, size) == 0; }
