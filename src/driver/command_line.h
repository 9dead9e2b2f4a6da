// The run's first stage: the command line parsed into the run's settings
// and what the run's start is to act on (run_start.h), or refused with a
// message or the usage screen. Beyond telling a name from an option (which
// looks at what a name is), the parse touches no file.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/list_stream.h"
#include "driver/run_settings.h"

// How far the parse had got where it stopped: the form (its operands), the
// output's name, or the options. The run's start tells the refusal at that
// place among what it does, so that what the user is told first is what it
// always was: the pictures and the list are looked at before the output's
// name is, the output's file before the options.
enum class ParseStage { form, output, options };

struct CommandLine {
  enum End { go_on, refused, ended_by_signal };
  End end = go_on;         // refused: what the user was told is all the run does (set by the run's start)
  struct Stop {
    bool found = false;
    ParseStage stage = ParseStage::form;   // how far the parse got, also when it did not stop
    bool usage = false;    // the usage screen, `text` the line shown after it
    std::string text;      // what the refusal says
  };
  Stop stop;                          // where the parse stopped, if it did
  std::vector<std::string> warnings;  // mistyped options, said on standard error once the options are reached
  RunSettings settings;    // when the run goes on
  // What the run's start acts on.
  std::string list_name;          // the list form's file
  int16_t frame_count = 0;        // the numbered form's count, as typed
  bool clip_alone = false;        // the lone form: the animation goes beside the clip
  bool clip_with_options = false; // options came with it
  const char* output_extension = ".FLI";   // ".FLC" with /F
};

CommandLine read_command_line(int argc, char** argv);

// The numbered form's frames at most, as typed or as a dropped set's run.
constexpr int16_t MAX_FRAME_COUNT = 4000;

int make_file_name(std::string& text, const char* extension);   // 1, -2 empty, -1 bad drive
// The name forgotten, an option stands in the output's place ("zorvex 2 p
// /D"), and would become a file in the root directory. An option has no
// directory in it; an absolute path into a directory stays a name.
bool reads_as_option(const std::string& argument);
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
// The forms and the options, as the usage screen and --help show them:
// every line fits a console of 80 columns.
void print_usage_lines();

// --help, -h and /? print the forms and the options, --version the version
// and the licence, on standard output, waiting for no key unless the console
// was opened for the answer alone: the exit status, or -1 when the
// arguments ask for a run.
int answer_help_or_version(int argc, char** argv);
