/*
 * Moves bytes between callers and a file handle through one arena buffer, so that small reads and
 * writes need few system calls. Both directions share count and cursor: a reader refills when no
 * unread bytes are left, a writer flushes when no room is. A writer has to be flushed or closed at
 * the end, or its last bytes never leave the buffer.
 */
#include "files/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "memory/arena.h"

namespace {

int prepare(BufferedFile* stream, int16_t size) {
  *stream = BufferedFile{};
  // The record is zeroed before this test, so a refused size leaves a closed stream.
  if (size <= 0) return 0;
  stream->buffer = static_cast<uint8_t*>(arena_alloc(static_cast<uint32_t>(size)));
  stream->cursor = stream->buffer;
  stream->size = stream->buffer ? size : 0;
  return stream->buffer != nullptr;
}

// Refills an empty reader; the number of bytes now waiting, 0 at the end.
int16_t refill(BufferedFile* stream) {
  // A read that fails at once also gives 0 bytes, so callers see it as the end of the file.
  uint32_t got = file_transfer(stream->handle, stream->buffer, static_cast<uint32_t>(stream->size), FILE_READ);
  stream->count = static_cast<int16_t>(got);
  stream->cursor = stream->buffer;
  return stream->count;
}

}  // namespace

int buffered_open(const char* name, BufferedFile* stream) { return buffered_open_sized(name, stream, BUFFERED_SIZE); }

int buffered_open_sized(const char* name, BufferedFile* stream, int16_t size) {
  if (!prepare(stream, size)) return 0;
  stream->handle = file_open(name, 0);
  if (stream->handle == 0) {
    buffered_close(stream);
    return 0;
  }
  return 1;
}

int buffered_create(const char* name, BufferedFile* stream) {
  return buffered_create_sized(name, stream, BUFFERED_SIZE);
}

int buffered_create_sized(const char* name, BufferedFile* stream, int16_t size) {
  if (!prepare(stream, size)) return 0;
  stream->handle = file_create(name);
  if (stream->handle == 0) {
    buffered_close(stream);
    return 0;
  }
  // Set only once the handle is valid, so that the close after a failed create does not flush.
  stream->writing = 1;
  stream->count = stream->size;
  return 1;
}

int buffered_flush(BufferedFile* stream) {
  if (!stream->writing) {
    // A reader drops its unread bytes; the next read refills and resets the cursor.
    stream->count = 0;
    return 1;
  }
  // With size 2048 and count 2000, 48 bytes are pending.
  int pending = stream->size - stream->count;
  if (pending <= 0) return 1;
  uint32_t put = file_transfer(stream->handle, stream->buffer, static_cast<uint32_t>(pending), FILE_WRITE);
  // The buffer is emptied even after a short write: the unwritten bytes are not tried again.
  stream->cursor = stream->buffer;
  stream->count = stream->size;
  return put == static_cast<uint32_t>(pending);
}

void buffered_close(BufferedFile* stream) {
  // Must come before the handle and buffer go; its result is not passed on, so a caller that needs
  // it flushes first.
  if (stream->writing) buffered_flush(stream);
  file_close_if_open(stream->handle);
  arena_free_if_set(stream->buffer);
  *stream = BufferedFile{};
}

int32_t buffered_seek(BufferedFile* stream, int32_t offset, int origin) {
  // Pending bytes must land at the old position, and bytes read ahead there must not be served
  // after the move.
  buffered_flush(stream);
  return file_seek(stream->handle, offset, origin);
}

int buffered_get_byte(BufferedFile* stream) {
  if (stream->count <= 0 && refill(stream) <= 0) {
    stream->count = 0;
    return -1;
  }
  --stream->count;
  return *stream->cursor++;
}

// Block reads take what the buffer holds in one move and refill as needed:
// the same bytes as taking them one at a time, without a call per byte.
int16_t buffered_read(BufferedFile* stream, void* destination, int16_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  int16_t stored = 0;
  while (stored < count) {
    if (stream->count <= 0 && refill(stream) <= 0) {
      stream->count = 0;
      break;
    }
    int16_t take = std::min<int16_t>(stream->count, static_cast<int16_t>(count - stored));
    std::memcpy(out + stored, stream->cursor, static_cast<size_t>(take));
    stream->cursor += take;
    stream->count = static_cast<int16_t>(stream->count - take);
    stored = static_cast<int16_t>(stored + take);
  }
  return stored;
}

int buffered_put_byte(BufferedFile* stream, uint8_t byte) {
  // Room is 0 here when buffered_write filled the buffer exactly on its short path, which does not
  // flush.
  if (stream->count == 0 && !buffered_flush(stream)) return -1;
  *stream->cursor++ = byte;
  if (--stream->count == 0 && !buffered_flush(stream)) return -1;
  return 1;
}

int16_t buffered_write(BufferedFile* stream, const void* source, int16_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(source);
  if (stream->count >= count) {
    std::memcpy(stream->cursor, in, static_cast<size_t>(count));
    stream->cursor += count;
    stream->count = static_cast<int16_t>(stream->count - count);
    return count;
  }
  // As putting the bytes one at a time (a full buffer is flushed at once, a
  // failed flush loses the byte that filled it), but in block moves.
  int16_t done = 0;
  while (done < count) {
    if (stream->count == 0 && !buffered_flush(stream)) return done;
    int16_t take = std::min<int16_t>(stream->count, static_cast<int16_t>(count - done));
    std::memcpy(stream->cursor, in + done, static_cast<size_t>(take));
    stream->cursor += take;
    stream->count = static_cast<int16_t>(stream->count - take);
    done = static_cast<int16_t>(done + take);
    // With 48 bytes of room and 100 to write, 48 are copied and flushed, then 52 buffered; if that
    // flush fails, 47 is returned.
    if (stream->count == 0 && !buffered_flush(stream)) return static_cast<int16_t>(done - 1);
  }
  return count;
}
