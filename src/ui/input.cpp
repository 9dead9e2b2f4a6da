#include "ui/input.h"

#include "display/video.h"

int detect_mouse() { return 1; }

// Failing devices already fail the file calls here: SIGPIPE and SIGXFSZ are
// ignored when the run starts, so there is nothing to install.
void install_critical_error_handler() {}
