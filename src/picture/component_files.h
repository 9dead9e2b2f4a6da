// The component files of a frame: one byte a pixel, the picture's lines in
// the file's line order; "red", "green", "blue", and "alpha" (0 to 255)
// when transparent pixels are asked for (/T). The caller says where they
// live, so that frames worked on side by side each have their own; the
// messages always call them by their short names.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "files/buffered_file.h"

constexpr int COLOUR_COMPONENTS = 3;
constexpr int ALPHA_COMPONENT = 3;
constexpr int MAX_COMPONENTS = 4;

extern const char* const component_names[MAX_COMPONENTS];   // "red", "green", "blue", "alpha"

struct ComponentFiles {
  explicit ComponentFiles(std::array<std::string, MAX_COMPONENTS> where) : paths(std::move(where)) {}
  ~ComponentFiles();
  ComponentFiles(const ComponentFiles&) = delete;
  ComponentFiles& operator=(const ComponentFiles&) = delete;

  std::array<std::string, MAX_COMPONENTS> paths;   // red, green, blue, alpha
  BufferedFile streams[MAX_COMPONENTS] = {};       // while created or opened
};

// The first `components` files: the colours, and the alpha with 4.
int create_component_files(ComponentFiles* files, int components = COLOUR_COMPONENTS);
int open_component_files(ComponentFiles* files, int components = COLOUR_COMPONENTS);
void close_component_files(ComponentFiles* files);
void delete_component_files(const ComponentFiles& files);

// The next line of each of the first `components` into its part of `line`
// (components x width bytes); the component that falls short is named.
int read_component_lines(ComponentFiles* files, uint8_t* line, int16_t width, int components = COLOUR_COMPONENTS);

// A component file read or written whole, like read_whole_file and
// write_whole_file, but the messages name the component ("red"), not its path.
int read_component_file(const ComponentFiles& files, int component, void* buffer, uint32_t count);
int write_component_file(const ComponentFiles& files, int component, const void* buffer, uint32_t count);

// A frame's components in memory, a plane each in the file's line order:
// what a guessed dither carry is put right from, and what the quality
// stages count and fit.
struct ComponentPlanes {
  ComponentPlanes() = default;
  ~ComponentPlanes();
  ComponentPlanes(const ComponentPlanes&) = delete;
  ComponentPlanes& operator=(const ComponentPlanes&) = delete;
  uint8_t* plane[MAX_COMPONENTS] = {};   // from the arena; null beyond the components read
};
// The first `components` files read whole (`bytes` each) into planes of
// their own.
int read_component_planes(const ComponentFiles& files, uint32_t bytes, int components, ComponentPlanes* planes);
