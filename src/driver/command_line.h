// The run's first stage: the command line and the frame list, turned into
// the run's settings, or refused with the usage screen or a message.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/run_settings.h"

struct CommandLine {
  bool refused = false;    // what the user was told is all the run does
  RunSettings settings;    // when not refused; the list file is open then
};

CommandLine read_command_line(int argc, char** argv);

int make_file_name(std::string& text, const char* extension);   // 1, -2 empty, -1 bad drive
int parse_signed_decimal(const char* text, int16_t* value);    // 1, or -1
int read_list_line(std::FILE* list, std::string* name);         // 1, or 0 at end of file
void print_banner();
