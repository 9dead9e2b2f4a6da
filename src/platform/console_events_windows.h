// The console's control events (Ctrl-C, Ctrl-Break, the console closed,
// log-off, shut-down) as the run's ending signals; installed by
// install_signal_handlers, called by the system on a thread of its own
// (and by the tests directly, where no console can send the event).
#pragma once
#include <windows.h>

BOOL WINAPI on_console_event(DWORD event);
