// The answer to a stage's question whether to go on: ESC or BACKSPACE asks
// the user, an ending signal stops at once.
#pragma once
#include "stage/progress.h"

int cancel_check();          // 1: stop the run
Progress run_progress();     // the stages' callback, answered by cancel_check
