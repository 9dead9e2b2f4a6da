// The run's first stage: the command line and the frame list, turned into
// the run's settings, or refused with the usage screen or a message.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/list_stream.h"
#include "driver/run_settings.h"

struct CommandLine {
  enum End { go_on, refused, ended_by_signal };
  End end = go_on;         // refused: what the user was told is all the run does
  RunSettings settings;    // when the run goes on
};

CommandLine read_command_line(int argc, char** argv);

int make_file_name(std::string& text, const char* extension);   // 1, -2 empty, -1 bad drive
int parse_signed_decimal(const char* text, int16_t* value);    // 1, or -1

// A list line names one picture, as long as Linux lets a path be (4,096
// bytes with the terminating NUL). The same everywhere, so that a list
// works on every system: Windows' long paths go further, its plain ones
// stop at 260.
constexpr std::size_t MAX_LIST_NAME = 4095;
constexpr int LIST_LINE_TOO_LONG = -1;
constexpr int LIST_READ_ERROR = -2;
// The next name of the list (trailing spaces and line ends removed, blank
// lines passed over) → 1; 0 at the end of the list; LIST_LINE_TOO_LONG or
// LIST_READ_ERROR. *line_number counts the lines read, so after a long line
// it is that line's number. The name is UTF-8 when the list is UTF-16 (see
// list_stream.h), else the line's bytes as they are.
int read_list_line(ListStream* list, std::string* name, int32_t* line_number);

// The header speed for a frame delay: the nearest whole number of 1/70 s, at least 1.
int fli_speed_for_delay(int32_t milliseconds);

void print_banner();

// --help, -h and /? print the forms and the options, --version the version
// and the licence, on standard output, waiting for no key unless the console
// was opened for the answer alone: the exit status, or -1 when the
// arguments ask for a run.
int answer_help_or_version(int argc, char** argv);
