// Mouse, keyboard polling and the critical-error handler of the graphics
// interface.
#pragma once

int detect_mouse();                      // 1 to go on, 0 when start-up must fail
void install_critical_error_handler();
