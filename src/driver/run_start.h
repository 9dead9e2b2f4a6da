// The run's start, between the parse of its command line and its work:
// what the parse named is looked at and acted on. For a clip named alone,
// the run moved into the clip's folder and the animation named beside it;
// the list read, or the numbered pictures found; the output checked; the
// delay said; the clip probed and its frames counted. A refusal of the
// parse is told where it falls among these (the usage screen waiting for a
// key at a terminal).
#pragma once
#include "driver/command_line.h"

// line->end is left go_on when the run goes on; refused or ended_by_signal
// when it ends here.
void start_from_command_line(CommandLine* line);
