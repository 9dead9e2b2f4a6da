// The system calls under the file layer, one implementation file a system.
// Names come resolved (platform/names.h); each call answers as the file
// layer's own function of the same purpose does, so the layer's loops,
// messages and observer stay the same everywhere.
#pragma once
#include <cstdint>
#include <string>

#include "files/file_layer.h"

FileHandle system_create(const std::string& path);            // 0 on failure
FileHandle system_open(const std::string& path, int mode);   // 0 on failure, or when it is a directory
int system_close(FileHandle handle);                          // 0 on success, as close() answers
// Moves at most `count` bytes once; the bytes moved, -1 on failure.
int64_t system_transfer(FileHandle handle, void* buffer, uint32_t count, int function);
int system_delete(const std::string& path);                   // success flag
int64_t system_seek(FileHandle handle, int32_t offset, int origin);   // the new position, -1 on failure
int system_set_size(FileHandle handle, uint32_t size);        // success flag
