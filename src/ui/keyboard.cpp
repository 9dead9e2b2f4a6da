#include "ui/keyboard.h"

#include "platform/console.h"

int keyboard_key_waiting() { return console_key_waiting(); }

int keyboard_read_key() { return console_read_key(); }
