#include "driver/run_start.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/picture_names.h"
#include "driver/refusal.h"
#include "driver/run_checks.h"
#include "driver/video_input.h"
#include "files/file_layer.h"
#include "platform/console.h"
#include "platform/letter_case.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "platform/staging.h"

namespace {

// Frames are numbered in signed 16-bit numbers, and the FLI header counts
// them in 16 bits: a longer list could not be written whole.
constexpr int32_t MAX_LIST_FRAMES = INT16_MAX;
constexpr int32_t FLI_TICKS_PER_SECOND = 70;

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

// `after` is a line that says what was wrong, shown last, where it is seen.
[[noreturn]] void show_usage(const std::string& after) {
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

// The list read whole, once: every name that opens, in order.
void read_list(const std::string& list_name, RunSettings& settings) {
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

// Whether the numbered pictures are there: from NAME0000 when that one
// opens, else from NAME0001, every one up to the count.
void find_numbered_pictures(int16_t count, RunSettings& settings) {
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

// The clip named alone: the run works in its folder, and the animation is
// named beside it. A numbered set's picture dropped so stands for its set.
void name_animation_beside_clip(const CommandLine& line, RunSettings& settings) {
  const std::string dropped = work_beside_clip(settings.video_name);
  std::string output;
  if (read_dropped_set(dropped, line.clip_with_options, settings)) {
    settings.video_mode = 0;
    settings.video_name.clear();
    output = settings.input_prefix;
  } else {
    settings.video_name = dropped;
    output = animation_beside_clip(dropped);
  }
  // The name made from a clip's ends in its extension, whatever the clip's.
  if (reads_as_option(output) || make_file_name(output, "") < 0) refuse("Outfile specification error.\n");
  output += line.output_extension;
  if (names_the_clip(output, settings.video_name)) {
    std::printf("Outfile specification error: the animation would replace the clip %s; name the animation "
                "after it, as in: ZORVEX %s <outfile>\n",
                settings.video_name.c_str(), settings.video_name.c_str());
    refuse("");
  }
  settings.output_name = output;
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

// The parse's refusal, told here if it was found at `stage`.
void tell_stop_at(ParseStage stage, const CommandLine& line) {
  if (!line.stop.found || line.stop.stage != stage) return;
  if (line.stop.usage) show_usage(line.stop.text);
  refuse(line.stop.text.c_str());
}

void act_on(CommandLine* line) {
  RunSettings& settings = line->settings;
  tell_stop_at(ParseStage::form, *line);
  if (line->clip_alone) name_animation_beside_clip(*line, settings);
  if (settings.list_mode) read_list(line->list_name, settings);
  if (!settings.list_mode && !settings.video_mode && !line->clip_alone)
    find_numbered_pictures(line->frame_count, settings);
  tell_stop_at(ParseStage::output, *line);
  if (!staging_target_replaceable(settings.output_name.c_str())) {
    std::printf("Outfile specification error: %s is not a file.\n", settings.output_name.c_str());
    refuse("");
  }
  for (const std::string& warning : line->warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  tell_stop_at(ParseStage::options, *line);
  end_if_signalled();
  std::string unsafe = settle_output_format(settings);
  if (unsafe.empty()) unsafe = check_run_files(settings, line->list_name);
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

void start_from_command_line(CommandLine* line) {
  try {
    act_on(line);
  } catch (const Refused&) {
    line->end = CommandLine::refused;
  } catch (const EndedBySignal&) {
    line->end = CommandLine::ended_by_signal;
  }
}
