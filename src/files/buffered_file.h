// One-direction buffered byte stream over a file handle, 2,048-byte buffer
// from the arena. A record with every field zero is a closed stream.
#pragma once
#include <cstdint>
#include "files/file_layer.h"

constexpr int16_t BUFFERED_SIZE = 2048;

struct BufferedFile {
  FileHandle handle;
  int16_t count;    // reader: unread bytes in the buffer; writer: free room
  uint8_t* buffer;
  uint8_t* cursor;
  int16_t writing;
  int16_t size;     // bytes in the buffer block: BUFFERED_SIZE unless opened with another
};

int buffered_open(const char* name, BufferedFile* stream);
// A reader or writer with a buffer of `size` bytes (1 to 32,767) instead of
// BUFFERED_SIZE, for a stream that moves a large file from end to end:
// fewer, larger system reads and writes, the same bytes.
int buffered_open_sized(const char* name, BufferedFile* stream, int16_t size);
int buffered_create_sized(const char* name, BufferedFile* stream, int16_t size);
int buffered_create(const char* name, BufferedFile* stream);
void buffered_close(BufferedFile* stream);
int buffered_flush(BufferedFile* stream);
int32_t buffered_seek(BufferedFile* stream, int32_t offset, int origin);
int buffered_get_byte(BufferedFile* stream);
int16_t buffered_read(BufferedFile* stream, void* destination, int16_t count);
int buffered_put_byte(BufferedFile* stream, uint8_t byte);
int16_t buffered_write(BufferedFile* stream, const void* source, int16_t count);
