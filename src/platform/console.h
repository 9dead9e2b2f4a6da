// The console: raw keys on a terminal (no echo, not line by line), the bytes
// of standard input otherwise. Terminal settings are restored on every exit.
#pragma once

void console_start();          // enter the run's key mode (a terminal in the foreground only)
void console_restore();        // put the terminal back as it was; safe to call twice
int console_is_terminal();     // 1 when standard input is a terminal
int console_key_waiting();
int console_read_key();        // blocks; -1 at end of input or when a signal arrived
int console_input_ended();     // 1 when no key can come any more (not a terminal, its input over)
