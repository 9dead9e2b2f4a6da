/*
 * Turns names into resolved paths and passes handle work to the system calls, adding piecewise
 * transfers, 32-bit seek results and user messages. The whole-file helpers build on these: open or
 * create, one transfer, close, then 1, or a message and 0. The only state kept here is the
 * transfer observer.
 */
#include "files/file_layer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "files/file_system.h"
#include "platform/names.h"
#include "stage/report.h"

namespace {

std::atomic<FileTransferObserver> transfer_observer{nullptr};

}  // namespace

FileHandle file_create(const char* name) { return system_create(resolve_name(name)); }

FileHandle file_open(const char* name, int mode) { return system_open(resolve_name(name), mode); }

void file_close(FileHandle handle) { system_close(handle); }

void file_close_if_open(FileHandle handle) {
  if (handle != 0) system_close(handle);
}

// Returns the bytes moved before the end, an error or a short piece, so callers detect failure by
// comparing with count. 100,000 bytes go as 49,152, 49,152 and 1,696.
uint32_t file_transfer(FileHandle handle, void* buffer, uint32_t count, int function) {
  auto* at = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  uint32_t remaining = count;
  while (remaining > 0) {
    uint32_t piece = std::min(remaining, FILE_PIECE);
    // Loaded once per piece, so the pointer tested is the pointer called even if another thread
    // changes it.
    if (FileTransferObserver observer = transfer_observer.load()) observer(piece);
    const int64_t moved = system_transfer(handle, at, piece, function);
    if (moved < 0) break;
    total += static_cast<uint32_t>(moved);
    remaining -= static_cast<uint32_t>(moved);
    if (static_cast<uint32_t>(moved) != piece) break;
    at += piece;
  }
  return total;
}

int file_delete(const char* name) { return system_delete(resolve_name(name)); }

int32_t file_seek(FileHandle handle, int32_t offset, int origin) {
  const int64_t position = system_seek(handle, offset, origin);
  // Positions past 2,147,483,647 don't fit the result and also give -1, though the handle has
  // already moved.
  if (position < 0 || position > INT32_MAX) return -1;
  return static_cast<int32_t>(position);
}

int file_set_size(FileHandle handle, uint32_t size) { return system_set_size(handle, size); }

int read_whole_file(const char* name, void* buffer, uint32_t count) {
  FileHandle handle = file_open(name, 0);
  if (handle == 0) {
    report_cant_find(name);
    return 0;
  }
  uint32_t got = file_transfer(handle, buffer, count, FILE_READ);
  file_close(handle);
  // A longer file passes, with only its first count bytes read.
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
  // Calls system_close directly because file_close drops the result, and a failed close can mean
  // lost data. Closing comes before the delete, which Windows may refuse for an open file.
  int closed = system_close(handle) == 0;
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
