// The page runs the program on its worker's one thread: a thread more
// would only start once the worker returned to its event loop, which a run
// never does, and every file call of one is forwarded to the worker anyway.
#include "platform/cpus.h"

int usable_cpus() { return 1; }
