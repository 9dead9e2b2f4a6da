// The three component files of a frame: one byte a pixel, the picture's
// lines in the file's line order. The caller says where they live, so that
// frames worked on side by side each have their own; the messages always
// call them by their short names.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "files/buffered_file.h"

extern const char* const component_names[3];   // "red", "green", "blue"

struct ComponentFiles {
  explicit ComponentFiles(std::array<std::string, 3> where) : paths(std::move(where)) {}
  ~ComponentFiles();
  ComponentFiles(const ComponentFiles&) = delete;
  ComponentFiles& operator=(const ComponentFiles&) = delete;

  std::array<std::string, 3> paths;   // red, green, blue
  BufferedFile streams[3] = {};       // while created or opened
};

int create_component_files(ComponentFiles* files);
int open_component_files(ComponentFiles* files);
void close_component_files(ComponentFiles* files);
void delete_component_files(const ComponentFiles& files);

// The next line of each component into its third of `line` (3 x width
// bytes); the component that falls short is named.
int read_component_lines(ComponentFiles* files, uint8_t* line, int16_t width);

// A component file read or written whole, like read_whole_file and
// write_whole_file, but the messages name the component ("red"), not its path.
int read_component_file(const ComponentFiles& files, int component, void* buffer, uint32_t count);
int write_component_file(const ComponentFiles& files, int component, const void* buffer, uint32_t count);
