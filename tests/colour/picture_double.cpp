// Stand-ins for the picture subsystem's component files and picture slot,
// which the colour steps read from, until that subsystem is on this branch.
// Same names and behaviour as the real ones: files "red", "green", "blue"
// where work_path puts them, opened in that order, the first that fails
// named and the streams already opened closed again.
#include <string>

#include "files/file_layer.h"
#include "picture/component_files.h"
#include "picture/targa_reader.h"
#include "platform/work_dir.h"

Raster* current_picture = nullptr;

const char* const component_names[3] = {"red", "green", "blue"};
BufferedFile component_streams[3] = {};

namespace {
std::string paths[3];
}

const char* component_path(int component) {
  paths[component] = work_path(component_names[component]);
  return paths[component].c_str();
}

int create_component_files() {
  for (int c = 0; c < 3; ++c)
    if (!buffered_create(component_path(c), &component_streams[c])) {
      report_cant_create(component_names[c]);
      close_component_files();
      return 0;
    }
  return 1;
}

int open_component_files() {
  for (int c = 0; c < 3; ++c)
    if (!buffered_open(component_path(c), &component_streams[c])) {
      report_cant_find(component_names[c]);
      close_component_files();
      return 0;
    }
  return 1;
}

void close_component_files() {
  for (auto& stream : component_streams) buffered_close(&stream);
}

void delete_component_files() {
  for (int c = 0; c < 3; ++c) file_delete(component_path(c));
}
