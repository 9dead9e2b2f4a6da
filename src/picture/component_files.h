// The three component files "red", "green", "blue": one byte a pixel, rows of
// 320 in the picture file's line order, kept in the run's private directory.
// A fourth, "alpha" (0 to 255), travels with them when transparent pixels
// are asked for (/T).
#pragma once
#include <cstdint>
#include "files/buffered_file.h"

constexpr int COLOUR_COMPONENTS = 3;
constexpr int ALPHA_COMPONENT = 3;
constexpr int MAX_COMPONENTS = 4;

extern const char* const component_names[MAX_COMPONENTS];
extern BufferedFile component_streams[MAX_COMPONENTS];

// The first `components` files: the colours, and the alpha with 4.
int create_component_files(int components = COLOUR_COMPONENTS);
int open_component_files(int components = COLOUR_COMPONENTS);
void close_component_files();
void delete_component_files();
const char* component_path(int component);   // where component file c lives on disk

// A component file read or written whole, like read_whole_file and
// write_whole_file, but the messages name the component ("red"), not the
// path in the private directory.
int read_component_file(int component, void* buffer, uint32_t count);
int write_component_file(int component, const void* buffer, uint32_t count);
