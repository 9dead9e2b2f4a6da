// A window's key press as a PC keyboard reports it: the character code in
// the low byte (0 for keys without one, such as the arrows) and the scan
// code in the high byte. Characters follow the US layout.
#pragma once
#include <SDL_keyboard.h>

// -1 for a key that gives no keystroke (a lone Shift, Ctrl or Alt).
int pc_key_code(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod);

constexpr int KEY_ESCAPE = 0x011B;
constexpr int KEY_BACKSPACE = 0x0E08;
constexpr int KEY_RETURN = 0x1C0D;
