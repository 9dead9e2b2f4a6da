// Thin layer over the system's handle-based file services, with the three
// uniform file messages. Handle 0 means "no file"; descriptor 0 is never
// handed out as a handle.
#pragma once
#include <cstdint>

using FileHandle = int;

constexpr int FILE_READ = 0x3F;   // file_transfer function numbers
constexpr int FILE_WRITE = 0x40;
constexpr uint32_t FILE_PIECE = 49152;  // the most one system read or write moves

FileHandle file_create(const char* name);          // create or truncate; 0 on failure
FileHandle file_open(const char* name, int mode);  // mode 0: read only, 1: write in place; 0 on failure
void file_close(FileHandle handle);
void file_close_if_open(FileHandle handle);
uint32_t file_transfer(FileHandle handle, void* buffer, uint32_t count, int function);
int file_delete(const char* name);
int32_t file_seek(FileHandle handle, int32_t offset, int origin);  // -1 on failure
int file_set_size(FileHandle handle, uint32_t size);               // cut or extend; success flag

int read_whole_file(const char* name, void* buffer, uint32_t count);
int write_whole_file(const char* name, const void* buffer, uint32_t count);

void report_cant_create(const char* name);
void report_cant_find(const char* name);
void report_truncated(const char* name);  // null: an empty first line

// For the tests: called with the size of every system read or write.
using FileTransferObserver = void (*)(uint32_t piece);
void set_file_transfer_observer(FileTransferObserver observer);
