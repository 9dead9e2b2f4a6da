// FFmpeg's own messages: the last error a call of libav logged on this
// thread, kept to put after ours, and the library set up to log only errors.
#include <cstdio>
#include <mutex>
#include <string>

#include "video/video_internal.h"

namespace {

// Kept for each thread: the words of a failure are those the failing call
// logged on the caller's own thread. A decoder's threads log their own
// damage at moments of their own, which would make the message of one run
// differ from the next.
// Plain bytes, not a std::string: a thread_local with a destructor crashes
// its thread at its end in Windows builds (MinGW GCC 12's emulated TLS).
constexpr std::size_t LOG_LINE_BYTES = 512;
thread_local char last_log_line[LOG_LINE_BYTES];

void keep_error_line(void* object, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  std::string problem;
  const VideoLibrary* av = video_library(&problem);
  if (!av) return;
  char line[LOG_LINE_BYTES];
  int print_prefix = 0;
  av->log_format_line(object, level, format, arguments, line, sizeof line, &print_prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::snprintf(last_log_line, sizeof last_log_line, "%s", text.c_str());
}

}  // namespace

namespace video_detail {

void forget_log() { last_log_line[0] = '\0'; }

const char* logged_error() { return last_log_line; }

std::string words_for(const VideoLibrary& av, int code) {
  std::string words = video_error_text(av, code);
  const std::string logged = last_log_line;
  if (!logged.empty() && logged.find(words) == std::string::npos) words += ": " + logged;
  return words;
}

const VideoLibrary* library(std::string* problem) {
  static std::once_flag quiet_once;
  const VideoLibrary* av = video_library(problem);
  if (!av) return nullptr;
  std::call_once(quiet_once, [av] {
    av->log_set_level(AV_LOG_ERROR);
    av->log_set_callback(keep_error_line);
  });
  return av;
}

}  // namespace video_detail
