#include "driver/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "driver/picture_names.h"
#include "driver/run_settings.h"
#include "files/file_layer.h"
#include "platform/console.h"
#include "platform/names.h"
#include "platform/signals.h"
#include "platform/work_dir.h"
#include "display/video.h"

int command_line_refused = 0;

namespace {

// Drive letters do not exist here, so no drive is ever present.
uint16_t drive_set = 0;

// The frame count is a 16-bit number; the list pieces are lines of the
// original's 65-character reads.
constexpr int16_t MAX_FRAME_COUNT = 4000;
constexpr int LIST_PIECE = 65;

void find_drives() { drive_set = 0; }

bool can_open_for_reading(const std::string& name) {
  FileHandle handle = file_open(name.c_str(), 0);
  if (handle == 0) return false;
  file_close(handle);
  return true;
}

[[noreturn]] void refuse(const char* text) {
  std::printf("%s", text);
  command_line_refused = 1;
  if (run_settings.list_file) std::fclose(run_settings.list_file);
  run_settings.list_file = nullptr;
  end_run();
}

[[noreturn]] void show_usage() {
  std::fprintf(stderr,
               "\nZORVEX compiles a sequence of Targa or PNG pictures into one FLI animation.\n"
               "Give a frame count and a file prefix, or @ and a list file, then the\n"
               "name of the animation file.\n"
               "\nPress any key to continue...\n");
  // Only a person at a terminal can press the key; a script gets the usage at once.
  if (console_is_terminal()) console_read_key();
  print_banner();
  std::printf(
      "\nUsage: ZORVEX <Frames> <infile> <outfile> [/option /option...]\n"
      "   or: ZORVEX @<ASCII file list> <outfile> [/option /option...]\n\n"
      "Options:      /D       -- Dither image\n"
      "              /P<file> -- Palette file to use\n"
      "              /V       -- Use VGA display when compiling\n\n"
      "Press the ESC or BACKSPACE key to cancel a ZORVEX process.\n\n"
      "Examples:  ZORVEX @blytut.mvi lesson /V\n"
      "           Reads the file BLYTUT.MVI to produce LESSON.FLI, and\n"
      "           displays the process on the VGA display.\n\n"
      "           ZORVEX 27 bly fun /Pfun.col /D\n"
      "           Uses the files BLY0001.TGA - BLY0027.TGA to create FUN.FLI,\n"
      "           using the Velloscope palette file FUN.col, dither on.\n\n");
  refuse("");
}

void upper_case(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void read_list_form(int argc, char** argv) {
  if (argc < 3) show_usage();
  run_settings.list_mode = 1;
  std::string list_name = argv[1] + 1;
  run_settings.list_file = std::fopen(resolve_name(list_name).c_str(), "r");
  if (!run_settings.list_file) refuse("Can't open image list file\n");
  int32_t count = 0;
  std::string name;
  while (read_list_line(&name)) {
    if (can_open_for_reading(name) && count < INT16_MAX) ++count;
  }
  if (count == 0) refuse("No frames in input file.\n");
  run_settings.first_frame = 0;
  run_settings.end_frame = static_cast<int16_t>(count);
  std::rewind(run_settings.list_file);
}

void read_numbered_form(int argc, char** argv) {
  if (argc < 4) show_usage();
  int16_t count = 0;
  if (parse_signed_decimal(argv[1], &count) < 0 || count > MAX_FRAME_COUNT) {
    refuse("Invalid frame count.\n");
  }
  run_settings.input_prefix = argv[2];
  if (make_file_name(run_settings.input_prefix, "") < 0) refuse("Infile specification error.\n");
  if (can_open_for_reading(numbered_picture_name(run_settings.input_prefix, 0))) {
    run_settings.first_frame = 0;
    run_settings.end_frame = count;
  } else {
    run_settings.first_frame = 1;
    run_settings.end_frame = static_cast<int16_t>(count + 1);
  }
  for (int number = run_settings.first_frame; number < run_settings.end_frame; ++number) {
    std::string name = numbered_picture_name(run_settings.input_prefix, number);
    if (!can_open_for_reading(name)) {
      std::printf("\nSorry, ZORVEX can not find %s.\n", name.c_str());
      refuse("");
    }
  }
}

void read_options(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) {
    std::string option = argv[i];
    upper_case(option);
    if (option.empty() || option[0] != '/') show_usage();
    char letter = option.size() > 1 ? option[1] : '\0';
    if (letter == 'D') {
      run_settings.dither_option = 1;
    } else if (letter == 'P') {
      std::string name = option.substr(2);
      if (make_file_name(name, ".COL") < 0) refuse("Palette file specification error.\n");
      run_settings.palette_name = name;
      run_settings.palette_option = 1;
    } else if (letter == 'V') {
      run_settings.display_option = 1;
    }
  }
}

}  // namespace

int make_file_name(std::string& text, const char* extension) {
  if (text.empty()) return -2;
  upper_case(text);
  if (text.size() > 1 && text[1] == ':') {
    char drive = text[0];
    if (drive < 'A' || drive > 'P' || !(drive_set & (1u << (drive - 'A')))) return -1;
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

int read_list_line(std::string* name) {
  char piece[LIST_PIECE + 1];
  for (;;) {
    if (!std::fgets(piece, sizeof piece, run_settings.list_file)) return 0;
    std::size_t length = std::strlen(piece);
    if (length == 0) continue;
    while (length > 0 && (piece[length - 1] == '\r' || piece[length - 1] == '\n' ||
                          piece[length - 1] == ' ')) {
      --length;
    }
    if (length == 0) continue;
    if (name) name->assign(piece, length);
    return 1;
  }
}

void print_banner() {
  std::printf("\n\nZORVEX release 1.0s\n");
  std::printf("Brinmoor Korvanta: Targa-to-FLI Utility\n");
  std::printf("Compiles true-colour Targa and PNG pictures into 320 x 200 FLI animations.\n");
  std::printf("Press ESC or BACKSPACE to stop a run.\n");
}

void zorvex_main(int argc, char** argv) {
  // Progress is read as it happens, also through a pipe.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  install_signal_handlers();
  console_start();
  std::atexit(console_restore);
  find_drives();

  if (argc < 2) show_usage();
  int options_from;
  std::string output;
  if (argv[1][0] == '@') {
    read_list_form(argc, argv);
    output = argv[2];
    options_from = 3;
  } else {
    read_numbered_form(argc, argv);
    output = argv[3];
    options_from = 4;
  }
  if (make_file_name(output, ".FLI") < 0) refuse("Outfile specification error.\n");
  run_settings.output_name = output;
  read_options(argc, argv, options_from);

  if (!start_up()) {
    if (run_settings.list_file) std::fclose(run_settings.list_file);
    run_settings.list_file = nullptr;
    end_run();
  }
  if (graphics_on == 0) {
    print_banner();
    std::printf("\nCreating Velloscope file: %s", run_settings.output_name.c_str());
  }
  convert_all();
  file_delete(work_path(FRAME_ZERO_FILE).c_str());
  if (run_settings.list_file) std::fclose(run_settings.list_file);
  run_settings.list_file = nullptr;
  end_run();
}
