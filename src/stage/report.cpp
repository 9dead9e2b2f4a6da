/*
 * Sends lines of text to the calling thread's sink, else to the run-wide one, else to standard
 * output; a fatal message passes by both sinks and ends the process.
 */
#include "stage/report.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<MessageSink*> run_sink{nullptr};
std::atomic<FatalHook> fatal_hook{nullptr};
thread_local MessageSink* thread_sink = nullptr;

// The list ends at its first null pointer, so a null text prints no line.
void print_lines(const char* const* lines, bool own_line) {
  if (own_line) std::printf("\n");
  for (const char* const* line = lines; *line; ++line) std::printf("%s\n", *line);
}

void deliver(const char* const* lines, bool own_line) {
  if (MessageSink* sink = thread_sink ? thread_sink : run_sink.load()) {
    sink->show(lines, own_line);
    return;
  }
  print_lines(lines, own_line);
}

}  // namespace

void report_lines(const char* const* lines) { deliver(lines, false); }

void report_message(const char* text) {
  const char* lines[] = {text, nullptr};
  deliver(lines, false);
}

void report_on_own_line(const char* text) {
  const char* lines[] = {text, nullptr};
  deliver(lines, true);
}

void set_message_sink(MessageSink* sink) { run_sink = sink; }

// Sinks nest: each object puts back the one it found, so destroy them in reverse order, on the
// thread that made them.
ThreadMessageSink::ThreadMessageSink(MessageSink* sink) : previous_(thread_sink) { thread_sink = sink; }
ThreadMessageSink::~ThreadMessageSink() { thread_sink = previous_; }

void set_fatal_hook(FatalHook hook) { fatal_hook = hook; }

void report_fatal(const char* text) {
  // Runs before the text is printed; a hook that does not return loses the message.
  if (FatalHook hook = fatal_hook.load()) hook();
  std::printf("%s\n", text);
  std::fflush(stdout);
  std::exit(1);
}
