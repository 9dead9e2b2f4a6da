// How many processors the run may use: those of its affinity mask (taskset,
// a container's CPU set), not all the machine has.
#pragma once

int usable_cpus();   // at least 1
