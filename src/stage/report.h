// How every stage tells the user what went wrong without knowing how it is
// shown: a message of a few lines goes to the sink the driver installs (a
// box on the graphics display, printed lines in text mode). A thread may put
// a sink of its own in front of the run's, to keep its messages and have
// them shown later in their order. Without any sink the lines are printed.
#pragma once

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // lines: null-terminated. own_line: in text mode the message starts on a
  // fresh line, since it may cut into a progress line still being printed.
  virtual void show(const char* const* lines, bool own_line) = 0;
};

void report_lines(const char* const* lines);   // null-terminated list
void report_message(const char* text);
void report_on_own_line(const char* text);

// The run's sink, for every thread without one of its own; null: printed.
void set_message_sink(MessageSink* sink);

// This thread's messages go to `sink` while the object lives.
class ThreadMessageSink {
 public:
  explicit ThreadMessageSink(MessageSink* sink);
  ~ThreadMessageSink();
  ThreadMessageSink(const ThreadMessageSink&) = delete;
  ThreadMessageSink& operator=(const ThreadMessageSink&) = delete;

 private:
  MessageSink* previous_;
};

// A fault after which nothing can go on (a damaged arena block): the hook
// the driver installs puts the display away, the text is printed, and the
// process ends with status 1.
using FatalHook = void (*)();
void set_fatal_hook(FatalHook hook);
[[noreturn]] void report_fatal(const char* text);
