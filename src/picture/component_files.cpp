#include "picture/component_files.h"

#include "files/file_layer.h"
#include "memory/arena.h"

const char* const component_names[MAX_COMPONENTS] = {"red", "green", "blue", "alpha"};

namespace {
// Each file is written and read from end to end, 64,000 bytes and more a
// frame: larger system calls than the usual 2,048 bytes cost far less.
constexpr int16_t COMPONENT_STREAM_BYTES = 16384;
}

ComponentFiles::~ComponentFiles() { close_component_files(this); }

int create_component_files(ComponentFiles* files, int components) {
  for (int c = 0; c < components; ++c) {
    if (!buffered_create_sized(files->paths[c].c_str(), &files->streams[c], COMPONENT_STREAM_BYTES)) {
      report_cant_create(component_names[c]);
      close_component_files(files);
      return 0;
    }
  }
  return 1;
}

int open_component_files(ComponentFiles* files, int components) {
  for (int c = 0; c < components; ++c) {
    if (!buffered_open_sized(files->paths[c].c_str(), &files->streams[c], COMPONENT_STREAM_BYTES)) {
      report_cant_find(component_names[c]);
      close_component_files(files);
      return 0;
    }
  }
  return 1;
}

void close_component_files(ComponentFiles* files) {
  for (auto& stream : files->streams) buffered_close(&stream);
}

void delete_component_files(const ComponentFiles& files) {
  for (const auto& path : files.paths) file_delete(path.c_str());
}

int read_component_lines(ComponentFiles* files, uint8_t* line, int16_t width, int components) {
  for (int c = 0; c < components; ++c) {
    if (buffered_read(&files->streams[c], line + c * width, width) < width) {
      report_truncated(component_names[c]);
      return 0;
    }
  }
  return 1;
}

int read_component_file(const ComponentFiles& files, int component, void* buffer, uint32_t count) {
  const FileHandle handle = file_open(files.paths[component].c_str(), 0);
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
int write_component_file(const ComponentFiles& files, int component, const void* buffer, uint32_t count) {
  const char* path = files.paths[component].c_str();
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

ComponentPlanes::~ComponentPlanes() {
  for (uint8_t*& plane : plane) {
    arena_free_if_set(plane);
    plane = nullptr;
  }
}

int read_component_planes(const ComponentFiles& files, uint32_t bytes, int components, ComponentPlanes* planes) {
  for (int c = 0; c < components; ++c) {
    planes->plane[c] = static_cast<uint8_t*>(Lbegmem(bytes));
    if (!planes->plane[c] || !read_component_file(files, c, planes->plane[c], bytes)) return 0;
  }
  return 1;
}
