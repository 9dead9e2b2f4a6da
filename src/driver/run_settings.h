// The settings of a run, made from the command line and read-only after it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "colour/palette_rules.h"

struct RunSettings {
  int16_t list_mode = 0;
  std::FILE* list_file = nullptr;
  std::string input_prefix;
  int16_t first_frame = 0;
  int16_t end_frame = 0;
  std::string output_name;
  std::string palette_name;
  int16_t dither_option = 0;
  int16_t palette_option = 0;
  int16_t display_option = 0;
  int16_t global_palette_option = 0;   // one palette for the whole animation
  PaletteRules palette_rules;          // reserved entries and the transparent one
};

extern RunSettings run_settings;
