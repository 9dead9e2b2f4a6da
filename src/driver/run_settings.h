// The settings of a run, made by the command-line stage and read-only after it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct RunSettings {
  int16_t list_mode = 0;
  std::FILE* list_file = nullptr;   // list form: open from the command line to the end of the run
  std::string input_prefix;
  int16_t first_frame = 0;
  int16_t end_frame = 0;
  std::string output_name;
  std::string palette_name;
  int16_t dither_option = 0;
  int16_t palette_option = 0;
  int16_t display_option = 0;
};
