// The three component files. They live in the run's private directory, so
// that a user's own files called "red", "green" or "blue" are never touched;
// every message still calls them by their short names.
#include "picture/component_files.h"

#include <string>

#include "files/file_layer.h"
#include "platform/work_dir.h"

const char* const component_names[MAX_COMPONENTS] = {"red", "green", "blue", "alpha"};
BufferedFile component_streams[MAX_COMPONENTS] = {};

namespace {
std::string component_paths[MAX_COMPONENTS];
// Each file is written and read from end to end, 64,000 bytes and more a
// frame: larger system calls than the usual 2,048 bytes cost far less.
constexpr int16_t COMPONENT_STREAM_BYTES = 16384;
}

const char* component_path(int component) {
  component_paths[component] = work_path(component_names[component]);
  return component_paths[component].c_str();
}

int create_component_files(int components) {
  for (int c = 0; c < components; ++c) {
    if (!buffered_create_sized(component_path(c), &component_streams[c], COMPONENT_STREAM_BYTES)) {
      report_cant_create(component_names[c]);
      close_component_files();
      return 0;
    }
  }
  return 1;
}

int open_component_files(int components) {
  for (int c = 0; c < components; ++c) {
    if (!buffered_open_sized(component_path(c), &component_streams[c], COMPONENT_STREAM_BYTES)) {
      report_cant_find(component_names[c]);
      close_component_files();
      return 0;
    }
  }
  return 1;
}

void close_component_files() {
  for (auto& stream : component_streams) buffered_close(&stream);
}

void delete_component_files() {
  for (int c = 0; c < MAX_COMPONENTS; ++c) file_delete(component_path(c));
}

int read_component_file(int component, void* buffer, uint32_t count) {
  const FileHandle handle = file_open(component_path(component), 0);
  if (!handle) {
    report_cant_find(component_names[component]);
    return 0;
  }
  const uint32_t moved = file_transfer(handle, buffer, count, FILE_READ);
  if (moved < count) {
    report_truncated(component_names[component]);
    file_close(handle);
    return 0;
  }
  file_close(handle);
  return 1;
}

// A rewrite that comes up short removes the file, so that no half-written
// component is ever taken for a whole one. The vertical pass rewrites a file
// it has just read: it is written over in place and cut to its new length,
// which leaves the same bytes as creating it anew at a fraction of the cost.
int write_component_file(int component, const void* buffer, uint32_t count) {
  const char* path = component_path(component);
  FileHandle handle = file_open(path, 1);
  if (!handle) handle = file_create(path);
  if (!handle) {
    report_cant_create(component_names[component]);
    return 0;
  }
  const uint32_t moved = file_transfer(handle, const_cast<void*>(buffer), count, FILE_WRITE);
  if (moved < count || !file_set_size(handle, count)) {
    report_truncated(component_names[component]);
    file_close(handle);
    file_delete(path);
    return 0;
  }
  file_close(handle);
  return 1;
}
