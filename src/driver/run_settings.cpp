#include "driver/run_settings.h"

#include "driver/driver.h"

// Kept apart from the driver so that every part can read the settings and
// the frame number without pulling in the whole frame loop.
RunSettings run_settings;
int16_t current_frame = 0;
