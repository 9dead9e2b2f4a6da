// How the command line's stages end early: a refusal, or a signal, thrown
// to the stage's entry, which returns it as its result. The parse and the
// run's start (run_start.h) both end so.
#pragma once

struct Refused {};
struct EndedBySignal {};

// A signal while the command line is read or acted on (the open of a
// picture that is a FIFO blocks until a writer comes; the usage screen
// waits for a key) ends the run as a signal does, not with the refusal its
// failed call would give.
[[noreturn]] void end_by_signal();
void end_if_signalled();
// `text` printed, and the run refused (a signal received meanwhile ends it
// as a signal instead).
[[noreturn]] void refuse(const char* text);
