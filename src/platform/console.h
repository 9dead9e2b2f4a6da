// The console: raw keys on a terminal (no echo, not line by line), the bytes
// of standard input otherwise. Terminal settings are restored on every exit.
#pragma once

void console_start();          // enter the run's key mode (a terminal in the foreground only)
void console_restore();        // put the terminal back as it was; safe to call twice
int console_is_terminal();     // 1 when standard input is a terminal
int console_key_waiting();
int console_read_key();        // blocks; -1 at end of input or when a signal arrived
int console_input_ended();     // 1 when no key can come any more (not a terminal, its input over)

// Standard output and error carry the same bytes on every system: LF line
// ends, UTF-8 names (a console is told to show them so until the process
// ends, its last line included).
void console_prepare_output();
// 1 when the console came into being for this run alone (a program dropped
// on in a desktop) and goes away with it: a last key lets the user read it.
int console_opened_for_run();

// Standard error given to the null device while a library that prints on
// its own is asked for something the program answers itself (a window
// that cannot open is the program's to tell); the token puts it back.
int console_quiet_errors();              // the token; -1 when nothing was changed
void console_restore_errors(int token);
