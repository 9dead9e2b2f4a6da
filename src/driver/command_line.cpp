#include "driver/command_line.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "colour/palette_rules.h"
#include "driver/run_settings.h"
#include "driver/video_input.h"
#include "files/file_layer.h"
#include "fli/flc_writer.h"
#include "platform/console.h"
#include "platform/letter_case.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "platform/signals.h"

namespace {

// The parse stopped: what it would say, thrown to read_command_line.
struct Stopped {
  bool usage;
  std::string text;
};

// `text` is what the refusal says.
[[noreturn]] void refuse(const std::string& text) { throw Stopped{false, text}; }

// The drive letters present, bit 0 for A: (none where names have no drives).
uint32_t drive_set = 0;

// The version is 1.0; the banner's "release 1.0s" is the same one, in its own old words.
constexpr const char* ZORVEX_VERSION = "1.0";

// The delay /S takes, in milliseconds: what a 16-bit field holds.
constexpr int32_t MAX_FRAME_DELAY_MS = 65535;
constexpr int32_t FLI_TICKS_PER_SECOND = 70;

void find_drives() { drive_set = drive_letters(); }

}  // namespace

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

namespace {

// `after` is a line that says what was wrong, shown last, where it is seen.
[[noreturn]] void show_usage(const std::string& after = "") { throw Stopped{true, after}; }

// Options are ASCII letters: a name goes through capitalised() instead.
void upper_case(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The count and the prefix; whether the pictures are there is the run's
// start's to find.
void read_numbered_form(int argc, char** argv, CommandLine* line) {
  if (argc < 4) show_usage();
  int16_t count = 0;
  if (parse_signed_decimal(argv[1], &count) < 0 || count > MAX_FRAME_COUNT) {
    refuse("Invalid frame count.\n");
  }
  line->frame_count = count;
  line->settings.input_prefix = argv[2];
  if (make_file_name(line->settings.input_prefix, "") < 0) refuse("Infile specification error.\n");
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
  refuse("Reserved entry list error: " + why + "\n");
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
  const std::string side = std::to_string(int{FLC_MAX_SIDE});
  refuse("FLC frame size error: " + option + " is not /F or /F<width>x<height> with an even width of 2 to " + side +
         " and a height of 1 to " + side + ", as in /F640x480.\n");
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
    refuse("FLC frame size error: the width " + std::to_string(width) +
           " is odd, which several players draw wrong; use an even width, as in /F" + std::to_string(width + 1) +
           "x" + std::to_string(height) + ".\n");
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
void name_mistyped_option(const std::string& typed, const std::string& option, std::vector<std::string>* said) {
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
  if (std::find(said->begin(), said->end(), warning) != said->end()) return;
  said->push_back(warning);
}

// "-D" for "/D": the usage screen says which character options start with.
[[noreturn]] void refuse_not_an_option(const std::string& typed) {
  if (!typed.empty() && typed[0] == '-') {
    show_usage("Options start with /, as in /D: " + typed + " is not an option.\n");
  }
  show_usage();
}

void read_options(const std::vector<char*>& arguments, CommandLine* line) {
  RunSettings& settings = line->settings;
  for (char* typed : arguments) {
    std::string option = typed;
    upper_case(option);
    if (option.empty() || option[0] != '/') refuse_not_an_option(typed);
    name_mistyped_option(typed, option, &line->warnings);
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

}  // namespace

// The name forgotten, an option stands in the output's place ("zorvex 2 p
// /D"), and would become a file in the root directory. An option has no
// directory in it; an absolute path into a directory stays a name.
bool reads_as_option(const std::string& argument) {
  if (argument.empty() || argument[0] != '/') return false;
  std::size_t name_start = argument.find_first_not_of("/\\");
  return name_start == std::string::npos ||
         argument.find_first_of("/\\", name_start) == std::string::npos;
}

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
  refuse("Sorry, " + why +
         "\n"
         "ZORVEX makes one animation from one of these, then the animation's name:\n"
         "   zorvex intro.mp4 intro      a video clip (alone, it makes INTRO.FLI)\n"
         "   zorvex 27 bly fun           a frame count and a picture prefix\n"
         "   zorvex @shots.txt fun       @ and a list file of pictures\n"
         "Options come last; before a video clip named alone they may come first.\n");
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

// An operand, not an option typed with "/" or mistyped with "-". A full path
// is an operand: files dropped together come so.
bool names_an_operand(const char* argument) { return argument[0] != '-' && !option_beside_clip(argument); }

void read_arguments(int argc, char** argv, CommandLine* line) {
  RunSettings& settings = line->settings;
  if (argc < 2) show_usage();
  int options_from = 0;
  std::string output;
  const int clip = lone_clip(argc, argv);
  if (clip > 0) {
    settings.video_mode = 1;
    settings.video_name = argv[clip];
    line->clip_alone = true;
    line->clip_with_options = argc > 2;
  } else if (argv[1][0] == '@') {
    if (argc < 3) show_usage();
    settings.list_mode = 1;
    line->list_name = argv[1] + 1;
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
    read_numbered_form(argc, argv, line);
    output = argv[3];
    options_from = 4;
  }
  std::vector<char*> options;
  for (int i = clip > 0 ? 1 : options_from; i < argc; ++i)
    if (i != clip) options.push_back(argv[i]);
  line->output_extension = flc_asked(options) ? ".FLC" : ".FLI";
  // A refusal from here on is told where the output's name was looked at.
  line->stop.stage = ParseStage::output;
  // A clip named alone gives the animation its name where the run works,
  // in the clip's folder: the run's start names it.
  if (clip == 0) {
    const std::string dropped_end = name_end_problem(output);
    if (!dropped_end.empty()) refuse("Outfile specification error: \"" + output + "\": " + dropped_end + ".\n");
    if (reads_as_option(output) || make_file_name(output, line->output_extension) < 0) {
      refuse("Outfile specification error.\n");
    }
    settings.output_name = output;
  }
  line->stop.stage = ParseStage::options;
  read_options(options, line);
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
  find_drives();
  CommandLine line;
  try {
    read_arguments(argc, argv, &line);
  } catch (const Stopped& stopped) {
    // stop.stage says how far the parse had got.
    line.stop.found = true;
    line.stop.usage = stopped.usage;
    line.stop.text = stopped.text;
  }
  return line;
}
