#include "driver/command_line.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "colour/palette_rules.h"
#include "driver/picture_names.h"
#include "driver/run_checks.h"
#include "driver/run_settings.h"
#include "driver/video_input.h"
#include "files/file_layer.h"
#include "fli/flc_writer.h"
#include "platform/console.h"
#include "platform/letter_case.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "platform/signals.h"
#include "platform/staging.h"

namespace {

// A refusal ends the stage wherever it is found, and so does a signal: both
// are thrown to read_command_line, which returns them as its result.
struct Refused {};
struct EndedBySignal {};

// The drive letters present, bit 0 for A: (none where names have no drives).
uint32_t drive_set = 0;

// The version is 1.0; the banner's "release 1.0s" is the same one, in its own old words.
constexpr const char* ZORVEX_VERSION = "1.0";

constexpr int16_t MAX_FRAME_COUNT = 4000;
// Frames are numbered in signed 16-bit numbers, and the FLI header counts
// them in 16 bits: a longer list could not be written whole.
constexpr int32_t MAX_LIST_FRAMES = INT16_MAX;
// The delay /S takes, in milliseconds: what a 16-bit field holds.
constexpr int32_t MAX_FRAME_DELAY_MS = 65535;
constexpr int32_t FLI_TICKS_PER_SECOND = 70;

void find_drives() { drive_set = drive_letters(); }

// A signal while the command line is read (the open of a picture that is a
// FIFO blocks until a writer comes; the usage screen waits for a key) ends
// the run as a signal does, not with the refusal its failed call would give.
[[noreturn]] void end_by_signal() { throw EndedBySignal{}; }

void end_if_signalled() {
  if (signal_received()) end_by_signal();
}

bool can_open_for_reading(const std::string& name) {
  // A signal that broke off an earlier open (a FIFO without a writer) ends
  // the run before this one could block again.
  end_if_signalled();
  // A name holding a NUL byte would open the file its first part names.
  if (name.find('\0') != std::string::npos) return false;
  FileHandle handle = file_open(name.c_str(), 0);
  if (handle == 0) {
    end_if_signalled();
    return false;
  }
  file_close(handle);
  return true;
}

// A picture that is there but that another program holds for itself alone
// (in the words open_problem gives it): no line to skip as a typo, but a
// frame the animation would be short of.
bool in_use_by_another_program(const std::string& name) {
  return open_problem(resolve_name(name)) == "it is in use by another program";
}

// A line that is no UTF-8 was written in one of the system's own code pages
// (`dir /b > list.txt` in cmd writes the console's, Notepad's "ANSI" the
// ANSI one): the reading whose file opens is the name. None opening, the
// first reading is what the skipped line shows; where names are bytes
// there is none, and the line is the bytes it is.
std::string listed_picture(const std::string& line) {
  if (is_utf8(line)) return line;
  const std::vector<std::string> readings = code_page_readings(line);
  for (const std::string& reading : readings) {
    if (can_open_for_reading(reading)) return reading;
  }
  return readings.empty() ? line : readings.front();
}

[[noreturn]] void refuse(const char* text) {
  end_if_signalled();
  std::printf("%s", text);
  throw Refused{};
}

// The forms and the options, as the usage screen and --help show them:
// every line fits a console of 80 columns.
void print_usage_lines() {
  std::printf(
      "\nUsage: ZORVEX <Frames> <infile> <outfile> [/option /option...]\n"
      "   or: ZORVEX @<ASCII file list> <outfile> [/option /option...]\n"
      "   or: ZORVEX <video clip> <outfile> [/option /option...]\n"
      "   or: ZORVEX [/option...] <video clip> [/option...]\n\n"
      "Options:      /D       -- Dither image\n"
      "              /F<size> -- FLC animation, e.g. /F640x480 (/F: 320 x 200)\n"
      "              /G       -- One palette for the whole animation\n"
      "              /J<n>    -- Work with n threads, 1 to 64 (default: one a core)\n"
      "              /P<file> -- Palette file to use\n"
      "              /Q       -- Quality: the best picture, at some cost in speed\n"
      "              /S<ms>   -- Delay between frames in milliseconds\n"
      "              /T<n>    -- Transparent pixels become palette entry n\n"
      "              /V       -- Use VGA display when compiling\n"
      "              /X<list> -- Reserved palette entries, e.g. /X0,240-255\n"
      "              The VGA display of /V is a window that shows the work.\n\n"
      "Press the ESC or BACKSPACE key to cancel a ZORVEX process.\n\n"
      "Examples:  ZORVEX @blytut.mvi lesson /V\n"
      "           Reads the file BLYTUT.MVI to produce LESSON.FLI, and\n"
      "           displays the process on the VGA display.\n\n"
      "           ZORVEX 27 bly fun /Pfun.col /D\n"
      "           Uses the files BLY0001.TGA - BLY0027.TGA to create FUN.FLI,\n"
      "           using the Velloscope palette file FUN.col, dither on.\n"
      "           (A Velloscope palette file is a .COL file of 256 colours.)\n\n"
      "           ZORVEX intro.mp4 intro\n"
      "           Turns the video INTRO.MP4 into INTRO.FLI at the video's pace.\n\n"
      "           ZORVEX /F640x480 intro.mp4\n"
      "           A clip named alone, or dropped on the program, makes INTRO.FLC\n"
      "           beside it; a shortcut's options come before the clip, as here.\n\n");
}

// `after` is a line that says what was wrong, shown last, where it is seen.
[[noreturn]] void show_usage(const std::string& after = "") {
  std::fprintf(stderr,
               "\nZORVEX compiles Targa or PNG pictures, or a video clip, into one FLI or FLC\n"
               "animation. Give a frame count and a file prefix, @ and a list file, or a\n"
               "video clip, then the name of the animation; or drop a clip on the program.\n"
               "\nPress any key to continue...\n");
  // Only a person at a terminal can press the key; a script gets the usage at once.
  if (console_is_terminal()) console_read_key();
  end_if_signalled();
  print_banner();
  print_usage_lines();
  refuse(after.c_str());
}

// Options are ASCII letters: a name goes through capitalised() instead.
void upper_case(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The list file is opened and read whole, once, here: a pipe or a FIFO
// cannot be read a second time, and the frame loop then takes exactly the
// names that were counted.
std::FILE* open_list_file(const std::string& list_name) {
  std::FILE* list = open_named_stream(resolve_name(list_name), "r");
  if (!list) return nullptr;
  if (stream_is_directory(list)) {
    std::fclose(list);
    return nullptr;
  }
  return list;
}

[[noreturn]] void refuse_long_line(int32_t line_number) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Line %ld of the image list is too long: a name may have at most %zu characters.\n",
                static_cast<long>(line_number), MAX_LIST_NAME);
  refuse(text);
}

void read_list_form(int argc, char** argv, RunSettings& settings) {
  if (argc < 3) show_usage();
  settings.list_mode = 1;
  std::string list_name = argv[1] + 1;
  std::FILE* list = open_list_file(list_name);
  if (!list) {
    end_if_signalled();
    refuse("Can't open image list file\n");
  }
  ListStream stream(list);
  std::vector<std::string>& names = settings.list_names;
  std::string name;
  int32_t line_number = 0;
  for (;;) {
    int got = read_list_line(&stream, &name, &line_number);
    if (got == 0) break;
    if (got < 0) {
      std::fclose(list);
      if (got == LIST_LINE_TOO_LONG) refuse_long_line(line_number);
      refuse("Read error on image list file\n");
    }
    name = listed_picture(name);
    if (!can_open_for_reading(name)) {
      if (in_use_by_another_program(name)) {
        std::fclose(list);
        refuse(unopened_picture_message(name).c_str());
      }
      // Still skipped, but no longer in silence: a typo would give a shorter animation.
      std::printf("Skipped: %s (does not open)\n", name.c_str());
      continue;
    }
    if (static_cast<int32_t>(names.size()) == MAX_LIST_FRAMES) {
      std::fclose(list);
      char text[120];
      std::snprintf(text, sizeof text, "Too many pictures in the image list: an animation holds at most %ld.\n",
                    static_cast<long>(MAX_LIST_FRAMES));
      refuse(text);
    }
    names.push_back(name);
  }
  std::fclose(list);
  if (names.empty()) refuse("No frames in input file.\n");
  settings.first_frame = 0;
  settings.end_frame = static_cast<int16_t>(names.size());
}

void read_numbered_form(int argc, char** argv, RunSettings& settings) {
  if (argc < 4) show_usage();
  int16_t count = 0;
  if (parse_signed_decimal(argv[1], &count) < 0 || count > MAX_FRAME_COUNT) {
    refuse("Invalid frame count.\n");
  }
  settings.input_prefix = argv[2];
  if (make_file_name(settings.input_prefix, "") < 0) refuse("Infile specification error.\n");
  if (can_open_for_reading(numbered_picture_name(settings.input_prefix, 0))) {
    settings.first_frame = 0;
    settings.end_frame = count;
  } else {
    settings.first_frame = 1;
    settings.end_frame = static_cast<int16_t>(count + 1);
  }
  for (int number = settings.first_frame; number < settings.end_frame; ++number) {
    std::string name = numbered_picture_name(settings.input_prefix, number);
    if (!can_open_for_reading(name)) refuse(unopened_picture_message(name).c_str());
  }
}

// Digits only, 1 to 65535.
int parse_frame_delay(const std::string& digits, int32_t* milliseconds) {
  if (digits.empty()) return -1;
  int32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > MAX_FRAME_DELAY_MS) return -1;
  }
  if (value < 1) return -1;
  *milliseconds = value;
  return 1;
}

// A palette entry of an option: decimal digits only. Long numbers stop
// growing once past the range, so that none can overflow.
bool read_entry_number(const std::string& text, int* value) {
  if (text.empty()) return false;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = std::min(number * 10 + (c - '0'), 1000);
  }
  *value = number;
  return true;
}

[[noreturn]] void refuse_reserved(const std::string& why) {
  refuse(("Reserved entry list error: " + why + "\n").c_str());
}

[[noreturn]] void refuse_list_form(const std::string& list) {
  refuse_reserved("\"" + list + "\" is not a list of entries and ranges like 0,240-255.");
}

int read_entry_of_list(const std::string& item, const std::string& list) {
  int value = 0;
  if (!read_entry_number(item, &value)) refuse_list_form(list);
  if (value > PALETTE_ENTRIES - 1) refuse_reserved(item + " is not a palette entry (0 to 255).");
  return value;
}

// "/X0,240-255": entries and ranges, separated by commas. A bare /X
// reserves nothing; repeated lists add up.
void read_reserved_list(const std::string& list, PaletteRules* rules) {
  if (list.empty()) return;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    int low = 0, high = 0;
    if (dash == std::string::npos) {
      low = high = read_entry_of_list(item, list);
    } else {
      if (item.find('-', dash + 1) != std::string::npos) refuse_list_form(list);
      low = read_entry_of_list(item.substr(0, dash), list);
      high = read_entry_of_list(item.substr(dash + 1), list);
      if (low > high) refuse_reserved(item + " runs backwards.");
    }
    for (int entry = low; entry <= high; ++entry) rules->reserved[entry] = true;
    if (comma == list.size()) return;
    start = comma + 1;
  }
}

int16_t read_transparent_entry(const std::string& text) {
  int value = 0;
  if (!read_entry_number(text, &value) || value > PALETTE_ENTRIES - 1) {
    refuse("Transparent entry error: /T needs a palette entry from 0 to 255, as in /T0.\n");
  }
  return static_cast<int16_t>(value);
}

// "/J4": 1 to MAX_WORKERS, digits only.
int16_t read_worker_count(const std::string& text) {
  int value = 0;
  if (!read_entry_number(text, &value) || value < 1 || value > MAX_WORKERS) {
    char message[120];
    std::snprintf(message, sizeof message, "Worker count error: /J takes 1 to %d worker threads, as in /J4.\n",
                  static_cast<int>(MAX_WORKERS));
    refuse(message);
  }
  return static_cast<int16_t>(value);
}

[[noreturn]] void refuse_frame_size(const std::string& option) {
  std::printf("FLC frame size error: %s is not /F or /F<width>x<height> with an even width of 2 to %d and a "
              "height of 1 to %d, as in /F640x480.\n",
              option.c_str(), static_cast<int>(FLC_MAX_SIDE), static_cast<int>(FLC_MAX_SIDE));
  refuse("");
}

// "/F" or "/F640x480". The width must be even: several players get the
// last column of an odd one wrong, so an odd width has a message of its own.
FrameSize read_frame_size(const std::string& typed) {
  std::string text = typed.substr(2);
  if (text.empty()) return FLI_FRAME;
  upper_case(text);
  const std::size_t cross = text.find('X');
  // Digits only; long numbers stop growing past the limit, so none overflows.
  auto side = [](const std::string& digits, int* value) {
    if (digits.empty()) return false;
    *value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      *value = std::min(*value * 10 + (c - '0'), 10 * int{FLC_MAX_SIDE});
    }
    return true;
  };
  int width = 0, height = 0;
  if (cross == std::string::npos || !side(text.substr(0, cross), &width) || !side(text.substr(cross + 1), &height))
    refuse_frame_size(typed);
  const bool height_fits = height >= 1 && height <= FLC_MAX_SIDE;
  if (width % 2 == 1 && width < FLC_MAX_SIDE && height_fits) {
    std::printf("FLC frame size error: the width %d is odd, which several players draw wrong; use an even "
                "width, as in /F%dx%d.\n",
                width, width + 1, height);
    refuse("");
  }
  const FrameSize size{static_cast<int16_t>(width), static_cast<int16_t>(height)};
  if (!flc_size_allowed(size)) refuse_frame_size(typed);
  return size;
}

// The checks that need every option: which go together, and that the
// pictures keep at least one entry.
void check_option_set(RunSettings& settings) {
  if (settings.global_palette_option && settings.palette_option) {
    refuse("/G and /P do not go together: a palette file already gives every frame one palette.\n");
  }
  PaletteRules& rules = settings.palette_rules;
  if (rules.transparent >= 0) rules.reserved[rules.transparent] = true;
  uint8_t free_index[PALETTE_ENTRIES];
  if (free_entries(rules, free_index) == 0) {
    refuse_reserved("every palette entry is reserved, none is left for the pictures.");
  }
}

// Every option letter, and whether the text after it belongs to the option
// (/P's file name, /S's delay...). A new option adds its line.
struct OptionLetter {
  char letter;
  bool takes_text;
};
constexpr OptionLetter OPTION_LETTERS[] = {
    {'D', false}, {'F', true}, {'G', false}, {'J', true}, {'P', true}, {'Q', false}, {'S', true}, {'T', true},
    {'V', false}, {'X', true},
};

// Unknown letters and text after a letter that takes none are ignored, as
// they always were (scripts rely on it), but a typing mistake is named on
// standard error, once for each spelling.
void name_mistyped_option(const std::string& typed, const std::string& option, std::vector<std::string>& named) {
  const char letter = option.size() > 1 ? option[1] : '\0';
  const OptionLetter* known = nullptr;
  for (const OptionLetter& entry : OPTION_LETTERS) {
    if (entry.letter == letter) known = &entry;
  }
  std::string warning;
  if (!known) {
    warning = "ZORVEX: " + typed + " is not an option; ignored.";
  } else if (!known->takes_text && option.size() > 2) {
    warning = "ZORVEX: " + typed + " is read as /" + letter + "; \"" + typed.substr(2) + "\" ignored.";
  } else {
    return;
  }
  if (std::find(named.begin(), named.end(), typed) != named.end()) return;
  named.push_back(typed);
  std::fprintf(stderr, "%s\n", warning.c_str());
}

// "-D" for "/D": the usage screen says which character options start with.
[[noreturn]] void refuse_not_an_option(const std::string& typed) {
  if (!typed.empty() && typed[0] == '-') {
    show_usage("Options start with /, as in /D: " + typed + " is not an option.\n");
  }
  show_usage();
}

void read_options(const std::vector<char*>& arguments, RunSettings& settings) {
  std::vector<std::string> named;
  for (char* typed : arguments) {
    std::string option = typed;
    upper_case(option);
    if (option.empty() || option[0] != '/') refuse_not_an_option(typed);
    name_mistyped_option(typed, option, named);
    char letter = option.size() > 1 ? option[1] : '\0';
    if (letter == 'D') {
      settings.dither_option = 1;
    } else if (letter == 'P') {
      std::string name = option.substr(2);
      if (make_file_name(name, ".COL") < 0) refuse("Palette file specification error.\n");
      settings.palette_name = name;
      settings.palette_option = 1;
    } else if (letter == 'S') {
      int32_t delay = 0;
      if (parse_frame_delay(option.substr(2), &delay) < 0) {
        refuse("Frame delay specification error: /S takes 1 to 65535 milliseconds.\n");
      }
      settings.speed_option = 1;
      settings.frame_delay_ms = delay;
      settings.fli_speed = static_cast<int16_t>(fli_speed_for_delay(delay));
    } else if (letter == 'J') {
      settings.workers = read_worker_count(option.substr(2));
    } else if (letter == 'V') {
      settings.display_option = 1;
    } else if (letter == 'G') {
      settings.global_palette_option = 1;
    } else if (letter == 'Q') {
      settings.quality_option = 1;
    } else if (letter == 'X') {
      // Messages quote the list as it was typed.
      read_reserved_list(std::string(typed).substr(2), &settings.palette_rules);
    } else if (letter == 'T') {
      settings.palette_rules.transparent = read_transparent_entry(option.substr(2));
    } else if (letter == 'F') {
      // Messages quote the size as it was typed.
      settings.flc_option = 1;
      settings.frame_size = read_frame_size(typed);
    }
  }
  check_option_set(settings);
}

// One line with what the delay becomes: FLI players only know whole 1/70
// s; an FLC holds the milliseconds as they are.
void report_frame_delay(const RunSettings& settings) {
  if (settings.flc_option) {
    const double rate = 1000.0 / static_cast<double>(settings.frame_delay_ms);
    std::printf("Frame delay %ld ms, %.*f frames a second\n", static_cast<long>(settings.frame_delay_ms),
                rate >= 1 ? 1 : 3, rate);
    return;
  }
  int speed = settings.fli_speed;
  double rate = static_cast<double>(FLI_TICKS_PER_SECOND) / speed;
  std::printf("Frame delay %ld ms: %d/70 s, %.*f frames a second\n",
              static_cast<long>(settings.frame_delay_ms), speed, rate >= 1 ? 1 : 3, rate);
}

// The name forgotten, an option stands in the output's place ("zorvex 2 p
// /D"), and would become a file in the root directory. An option has no
// directory in it; an absolute path into a directory stays a name.
bool reads_as_option(const std::string& argument) {
  if (argument.empty() || argument[0] != '/') return false;
  std::size_t name_start = argument.find_first_not_of("/\\");
  return name_start == std::string::npos ||
         argument.find_first_of("/\\", name_start) == std::string::npos;
}

}  // namespace

int make_file_name(std::string& text, const char* extension) {
  if (text.empty()) return -2;
  text = capitalised(text);
  if (text.size() > 1 && text[1] == ':') {
    char drive = text[0];
    if (drive < 'A' || drive > 'Z' || !(drive_set & (1u << (drive - 'A')))) return -1;
  }
  if (!extension || !*extension) return 1;
  std::size_t tail = text.size() < 4 ? text.size() : 4;
  if (text.find('.', text.size() - tail) != std::string::npos) return 1;
  text += extension;
  return 1;
}

int parse_signed_decimal(const char* text, int16_t* value) {
  int sign = 1;
  bool minus_seen = false;
  int32_t magnitude = 0;
  for (const char* c = text; *c && *c != '\n'; ++c) {
    if (*c == '-') {
      if (minus_seen) return -1;
      minus_seen = true;
      sign = -1;
    } else if (*c >= '0' && *c <= '9') {
      // However many digits follow, once past 32,767 the number is refused.
      if (magnitude <= INT16_MAX) magnitude = magnitude * 10 + (*c - '0');
    } else {
      return -1;
    }
  }
  if (magnitude > INT16_MAX) return -1;
  *value = static_cast<int16_t>(sign * magnitude);
  return 1;
}

int read_list_line(ListStream* list, std::string* name, int32_t* line_number) {
  std::string line;
  for (;;) {
    int c = list_get(list);
    if (c == EOF) return list_failed(list) ? LIST_READ_ERROR : 0;
    ++*line_number;
    // Trailing spaces and carriage returns are kept only while the line
    // could still go on: the name ends at its last other character.
    line.clear();
    std::size_t name_length = 0;
    bool spilled = false;
    for (; c != EOF && c != '\n'; c = list_get(list)) {
      if (c == ' ' || c == '\r') {
        if (line.size() < MAX_LIST_NAME) {
          line.push_back(static_cast<char>(c));
        } else {
          spilled = true;
        }
        continue;
      }
      if (spilled || line.size() >= MAX_LIST_NAME) return LIST_LINE_TOO_LONG;
      line.push_back(static_cast<char>(c));
      name_length = line.size();
    }
    if (list_failed(list)) return LIST_READ_ERROR;
    if (name_length == 0) continue;
    line.resize(name_length);
    if (name) *name = line;
    return 1;
  }
}

int fli_speed_for_delay(int32_t milliseconds) {
  int32_t speed = (milliseconds * FLI_TICKS_PER_SECOND + 500) / 1000;
  return speed < 1 ? 1 : speed;
}

int answer_help_or_version(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string asked = argv[1];
  const bool help = asked == "--help" || asked == "-h" || asked == "/?";
  if (!help && asked != "--version") return -1;
  console_prepare_output();
  if (help) {
    print_banner();
    print_usage_lines();
  } else {
    std::printf("ZORVEX %s\n"
                "Copyright (c) 2026 the ZORVEX authors\n"
                "ZORVEX is released under the MIT licence, whose text comes with it.\n",
                ZORVEX_VERSION);
  }
  // As after a run: an answer that could not be written is a failure.
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!written) std::fprintf(stderr, "ZORVEX: write error on standard output\n");
  // A console opened for this answer alone (a shortcut to "zorvex.exe /?")
  // would close before it could be read.
  if (console_opened_for_run()) {
    std::printf("\nPress any key to close this window.\n");
    std::fflush(stdout);
    console_start();
    console_read_key();
  }
  console_restore();
  return written ? 0 : 1;
}

void print_banner() {
  std::printf("\n\nZORVEX release 1.0s\n");
  std::printf("Brinmoor Korvanta: Targa-to-FLI Utility\n");
  std::printf("Compiles true-colour pictures and video clips into FLI and FLC animations.\n");
  std::printf("Press ESC or BACKSPACE to stop a run.\n");
}

namespace {

// A clip named alone (dropped on the program) makes the animation beside
// it, named as the clip without its last extension: "intro.mp4" ->
// INTRO.FLI, and "talk.mp4.webm" -> TALK.MP4.FLI, never TALK.MP4.
std::string animation_beside_clip(const std::string& clip) {
  const std::size_t name_start = clip.find_last_of("/\\:") + 1;
  const std::size_t dot = clip.rfind('.');
  if (dot == std::string::npos || dot <= name_start) return clip;
  return clip.substr(0, dot);
}

// A clip dropped on the program comes with a full path, and the current
// directory is then whatever the desktop chose (a system folder, one the
// user may not write): the run works in the clip's folder instead, where
// its animation goes, and the clip is named there by its own name. Where
// that folder cannot be entered the names stay as they were given.
std::string work_beside_clip(const std::string& clip) {
  std::size_t name_start = clip.find_last_of("/\\") + 1;
  if (name_start == 0 && clip.size() > 2 && clip[1] == ':') name_start = 2;
  if (name_start == 0 || name_start == clip.size()) return clip;
  return enter_directory(clip.substr(0, name_start)) ? clip.substr(name_start) : clip;
}

// The animation of a clip named alone would take the clip's own name (a
// FLIC clip, "intro.fli"): the user never asked for the clip to go.
bool names_the_clip(const std::string& output, const std::string& clip) {
  return output == capitalised(clip);
}

// Whether /F is among the options: the output name's extension depends on it.
bool flc_asked(const std::vector<char*>& options) {
  for (const char* option : options)
    if (option[0] == '/' && (option[1] == 'F' || option[1] == 'f')) return true;
  return false;
}

// An option beside a clip named alone, before or after it. "/tmp/intro.mp4"
// stays a name, as an output name does; a palette option's file may have
// directories ("/PC:\games\game.col"), and is a name only where that whole
// text names something or its folder exists ("/proc/self/fd/3").
bool option_beside_clip(const std::string& argument) {
  if (reads_as_option(argument)) return true;
  if (argument.size() < 3 || argument[0] != '/' || (argument[1] != 'P' && argument[1] != 'p')) return false;
  if (entry_status(resolve_name(argument)).kind != EntryKind::none) return false;
  const std::string folder = argument.substr(0, argument.find_last_of("/\\"));
  return entry_status(resolve_name(folder)).kind != EntryKind::directory;
}

// A count mistyped ("12a", "+5", " 2") is refused as a count, as it always
// was; a file's name is not: "a.mp4 b.mp4 c.mp4" are clips dropped together.
bool mistyped_count(const std::string& operand) {
  const char first = operand[0];
  if (!((first >= '0' && first <= '9') || first == '+' || first == '-' || first == ' ')) return false;
  if (operand.find_first_of("./\\:") != std::string::npos) return false;
  return entry_status(resolve_name(operand)).kind == EntryKind::none;
}

// Names that no form takes: what the program takes instead.
[[noreturn]] void refuse_operands(const std::string& why) {
  std::printf("Sorry, %s\n"
              "ZORVEX makes one animation from one of these, then the animation's name:\n"
              "   zorvex intro.mp4 intro      a video clip (alone, it makes INTRO.FLI)\n"
              "   zorvex 27 bly fun           a frame count and a picture prefix\n"
              "   zorvex @shots.txt fun       @ and a list file of pictures\n"
              "Options come last; before a video clip named alone they may come first.\n",
              why.c_str());
  refuse("");
}

[[noreturn]] void refuse_several_clips(std::size_t names) {
  refuse_operands("ZORVEX takes one video clip at a time, not " + std::to_string(names) + " names.");
}

// The lone form: one video clip and options alone, which may come before
// it: a Windows shortcut to the program passes its own options before the
// file dropped on it. The clip's index, or 0 for the other forms.
int lone_clip(int argc, char** argv) {
  if (!option_beside_clip(argv[1])) {
    if (!operand_names_video(argv[1])) return 0;
    return argc == 2 || option_beside_clip(argv[2]) ? 1 : 0;
  }
  std::vector<int> operands;
  for (int i = 1; i < argc; ++i) {
    if (!option_beside_clip(argv[i])) operands.push_back(i);
  }
  if (operands.empty()) show_usage();
  const int clip = operands[0];
  if (!operand_names_video(argv[clip])) {
    refuse_operands("options come first only before a video clip named alone.");
  }
  if (operands.size() > 1) refuse_several_clips(operands.size());
  return clip;
}

// A picture of a numbered set dropped alone ("BLY0001.TGA", any case) stands
// for its set: the numbered form of its prefix, over the pictures that follow
// each other from the set's first number on, made into BLY.FLI. A picture of
// no such name, or one that run does not reach, stays a clip of one picture.
bool read_dropped_set(const std::string& picture, bool with_options, RunSettings& settings) {
  const std::size_t name_start = picture.find_last_of("/\\:") + 1;
  const std::size_t dot = picture.rfind('.');
  if (dot == std::string::npos || dot < name_start + 5) return false;
  const std::string extension = capitalised(picture.substr(dot));
  if (extension != ".TGA" && extension != ".PNG") return false;
  int number = 0;
  for (std::size_t i = dot - 4; i < dot; ++i) {
    if (picture[i] < '0' || picture[i] > '9') return false;
    number = number * 10 + (picture[i] - '0');
  }
  const std::string prefix = picture.substr(0, dot - 4);
  std::string checked = prefix;
  if (make_file_name(checked, "") < 0) return false;
  const int first = can_open_for_reading(numbered_picture_name(prefix, 0)) ? 0 : 1;
  int end = first;
  while (end - first < MAX_FRAME_COUNT && can_open_for_reading(numbered_picture_name(prefix, end))) ++end;
  end_if_signalled();
  if (number < first || number >= end) return false;
  settings.input_prefix = prefix;
  settings.first_frame = static_cast<int16_t>(first);
  settings.end_frame = static_cast<int16_t>(end);
  const std::string named = prefix.find(' ') == std::string::npos ? prefix : "\"" + prefix + "\"";
  std::string command = "ZORVEX " + std::to_string(end - first) + " " + named + " " + named;
  if (with_options) command += ", the options after it";
  std::printf("Note: %s is read as the numbered pictures %s - %s, as by: %s\n", picture.c_str(),
              numbered_picture_name(prefix, first).c_str(), numbered_picture_name(prefix, end - 1).c_str(),
              command.c_str());
  return true;
}

// An operand, not an option typed with "/" or mistyped with "-". A full path
// is an operand: files dropped together come so.
bool names_an_operand(const char* argument) { return argument[0] != '-' && !option_beside_clip(argument); }

void read_arguments(int argc, char** argv, RunSettings& settings) {
  if (argc < 2) show_usage();
  int options_from = 0;
  std::string output;
  const int clip = lone_clip(argc, argv);
  if (clip > 0) {
    const std::string dropped = work_beside_clip(argv[clip]);
    if (read_dropped_set(dropped, argc > 2, settings)) {
      output = settings.input_prefix;
    } else {
      settings.video_mode = 1;
      settings.video_name = dropped;
      output = animation_beside_clip(dropped);
    }
  } else if (argv[1][0] == '@') {
    read_list_form(argc, argv, settings);
    output = argv[2];
    options_from = 3;
  } else if (operand_names_video(argv[1]) && !(argc > 3 && names_an_operand(argv[3]))) {
    settings.video_mode = 1;
    settings.video_name = argv[1];
    output = argv[2];
    options_from = 3;
  } else {
    // Three operands before the options are the numbered form, whose count
    // is refused as ever ("12a bly fun"), unless the first is no count at all.
    if (operand_names_video(argv[1]) && !mistyped_count(argv[1])) {
      std::size_t names = 0;
      for (int i = 1; i < argc && names_an_operand(argv[i]); ++i) ++names;
      refuse_several_clips(names);
    }
    read_numbered_form(argc, argv, settings);
    output = argv[3];
    options_from = 4;
  }
  std::vector<char*> options;
  for (int i = clip > 0 ? 1 : options_from; i < argc; ++i)
    if (i != clip) options.push_back(argv[i]);
  const char* extension = flc_asked(options) ? ".FLC" : ".FLI";
  // The name made from a clip's ends in its extension, whatever the clip's.
  const bool named_by_clip = clip > 0;
  const std::string dropped_end = named_by_clip ? "" : name_end_problem(output);
  if (!dropped_end.empty()) refuse(("Outfile specification error: \"" + output + "\": " + dropped_end + ".\n").c_str());
  if (reads_as_option(output) || make_file_name(output, named_by_clip ? "" : extension) < 0) {
    refuse("Outfile specification error.\n");
  }
  if (named_by_clip) output += extension;
  if (named_by_clip && names_the_clip(output, settings.video_name)) {
    std::printf("Outfile specification error: the animation would replace the clip %s; name the animation "
                "after it, as in: ZORVEX %s <outfile>\n",
                settings.video_name.c_str(), settings.video_name.c_str());
    refuse("");
  }
  if (!staging_target_replaceable(output.c_str())) {
    std::printf("Outfile specification error: %s is not a file.\n", output.c_str());
    refuse("");
  }
  settings.output_name = output;
  read_options(options, settings);
  end_if_signalled();
  std::string unsafe = settle_output_format(settings);
  if (unsafe.empty()) unsafe = check_run_files(settings, settings.list_mode ? argv[1] + 1 : "");
  end_if_signalled();
  if (!unsafe.empty()) refuse(unsafe.c_str());
  if (settings.speed_option) report_frame_delay(settings);
  if (settings.video_mode) {
    const std::string refusal = prepare_video_input(settings);
    end_if_signalled();
    if (!refusal.empty()) refuse(refusal.c_str());
  }
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
  find_drives();
  CommandLine line;
  try {
    read_arguments(argc, argv, line.settings);
  } catch (const Refused&) {
    line.end = CommandLine::refused;
  } catch (const EndedBySignal&) {
    line.end = CommandLine::ended_by_signal;
  }
  return line;
}
