// The keyboard of the run: the console's keys, joined by the window's key
// presses while the graphics display is on. A key is the character code in
// the low byte and the scan code in the high byte.
#pragma once

int keyboard_key_waiting();   // 1 when a key can be read at once
int keyboard_read_key();      // waits for a key; -1 when no key can come (end of input, a signal)
int keyboard_poll_key();      // a key that waits, or -1 at once; the window's events are not pumped
