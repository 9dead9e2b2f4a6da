// The three component files "red", "green", "blue": one byte a pixel, rows of
// 320 in the picture file's line order, kept in the run's private directory.
#pragma once
#include <cstdint>
#include "files/buffered_file.h"

extern const char* const component_names[3];
extern BufferedFile component_streams[3];

int create_component_files();
int open_component_files();
void close_component_files();
void delete_component_files();
const char* component_path(int component);   // where component file c lives on disk

// A component file read or written whole, like read_whole_file and
// write_whole_file, but the messages name the component ("red"), not the
// path in the private directory.
int read_component_file(int component, void* buffer, uint32_t count);
int write_component_file(int component, const void* buffer, uint32_t count);
